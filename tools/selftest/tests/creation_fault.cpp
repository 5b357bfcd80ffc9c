// The real plug-in file but for makeModule, which never returns (YP_HANG_IN_MAKE) or writes through a null
// pointer: no instance can be made, while the module can still be described.
#include <cstdint>

#include "tools/selftest/tests/real_plugin.h"
#include "tools/selftest/tests/test_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#if !defined(YP_HANG_IN_MAKE)
volatile int* nowhere = nullptr;
#endif

}  // namespace

YP_TEST_EXPORT int32_t YP_CALL getModuleProperties(int32_t index, yp::ModuleProperties* props) {
    return realPlugin().getModuleProperties(index, props);
}

YP_TEST_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t, int32_t, yp::HostCallback, void*) {
#if defined(YP_HANG_IN_MAKE)
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        sleep(1);
#endif
    }
#else
    *nowhere = 1;
    return nullptr;
#endif
}
