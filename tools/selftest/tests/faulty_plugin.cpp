// The real plug-in file behind two faults, for the tests of yolta-selftest itself: asked to describe
// module type 1000 it writes through a null pointer (the "module description" checks crash), and it
// makes an instance for index -1 (the "creation" checks fail). Everything else is the real file's.
#include <cstdint>
#include <string>

#include "host/plugin_library.h"
#include "tools/selftest/tests/test_library.h"

namespace {

// Loaded at the first call, never at load time.
yphost::PluginLibrary& real() {
    static yphost::PluginLibrary library;
    std::string error;
    if (!library.loaded()) library.load(YP_REAL_PLUGIN, error);
    return library;
}

volatile int* nowhere = nullptr;

}  // namespace

YP_TEST_EXPORT int32_t YP_CALL getModuleProperties(int32_t index, yp::ModuleProperties* props) {
    if (index == 1000) *nowhere = 1;
    return real().getModuleProperties(index, props);
}

YP_TEST_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t index, int32_t type, yp::HostCallback hostCallback,
                                              void* hostData) {
    return real().makeModule(index == -1 ? 0 : index, type, hostCallback, hostData);
}
