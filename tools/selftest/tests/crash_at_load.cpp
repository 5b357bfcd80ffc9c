// A library of the plug-in's kind whose load itself crashes: its load notice writes through a null pointer.
#include <cstdint>

#include "framework/host_boundary.h"
#include "tools/selftest/tests/test_library.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
volatile int* nowhere = nullptr;
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) *nowhere = 1;
    return TRUE;
}
#else
__attribute__((constructor)) void crashAtLoad() { *nowhere = 1; }
#endif

YP_TEST_EXPORT int32_t YP_CALL getModuleProperties(int32_t, yp::ModuleProperties*) { return 0; }
YP_TEST_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t, int32_t, yp::HostCallback, void*) { return nullptr; }
