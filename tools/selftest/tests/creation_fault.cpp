// The real plug-in file but for makeModule, which writes through a null pointer (YP_CRASH_IN_MAKE), never
// returns (YP_HANG_IN_MAKE), or never returns in a copy of the file made for the churn checks, whose
// name starts "yp_churn_" (YP_HANG_IN_COPY).
#include <cstdint>
#include <string>

#include "tools/selftest/tests/real_plugin.h"
#include "tools/selftest/tests/test_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

#if defined(YP_CRASH_IN_MAKE)
volatile int* nowhere = nullptr;
#endif

#if !defined(YP_CRASH_IN_MAKE)
[[noreturn]] void hang() {
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        sleep(1);
#endif
    }
}

#endif

#if defined(YP_HANG_IN_COPY)
// The name of this library's own file, without its folder.
std::string ownFileName() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ownFileName), &self);
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(self, path, 32768);
    std::string name;
    for (DWORD i = length; i > 0 && path[i - 1] != L'\\' && path[i - 1] != L'/'; --i)
        name.insert(name.begin(), path[i - 1] < 0x80 ? static_cast<char>(path[i - 1]) : '?');
    return name;
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFileName), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string path = info.dli_fname;
    return path.substr(path.find_last_of('/') + 1);
#endif
}
#endif

}  // namespace

YP_TEST_EXPORT int32_t YP_CALL getModuleProperties(int32_t index, yp::ModuleProperties* props) {
    return realPlugin().getModuleProperties(index, props);
}

YP_TEST_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t index, int32_t type, yp::HostCallback hostCallback,
                                                    void* hostData) {
#if defined(YP_CRASH_IN_MAKE)
    *nowhere = 1;
#elif defined(YP_HANG_IN_MAKE)
    hang();
#else
    if (ownFileName().rfind("yp_churn_", 0) == 0) hang();
#endif
    return realPlugin().makeModule(index, type, hostCallback, hostData);
}
