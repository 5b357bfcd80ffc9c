// The real plug-in file behind two faults, for the tests of yolta-selftest itself: asked to describe
// module type 1000 it writes through a null pointer (the "module description" checks crash), and it
// makes an instance for index -1 (the "creation" checks fail). Everything else is the real file's.
#include <cstdint>

#include "tools/selftest/tests/real_plugin.h"
#include "tools/selftest/tests/test_library.h"

namespace {

volatile int* nowhere = nullptr;

}  // namespace

YP_TEST_EXPORT int32_t YP_CALL getModuleProperties(int32_t index, yp::ModuleProperties* props) {
    if (index == 1000) *nowhere = 1;
    return realPlugin().getModuleProperties(index, props);
}

YP_TEST_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t index, int32_t type, yp::HostCallback hostCallback,
                                              void* hostData) {
    return realPlugin().makeModule(index == -1 ? 0 : index, type, hostCallback, hostData);
}
