#include "host/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace yphost {

PluginLibrary::~PluginLibrary() { unload(); }

#if defined(_WIN32)

bool PluginLibrary::load(const std::string& path, std::string& error) {
    unload();
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE lib = LoadLibraryA(path.c_str());
    SetErrorMode(oldMode);
    if (lib == nullptr) {
        error = "cannot load as a plug-in (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto props = reinterpret_cast<GetModulePropertiesFn>(reinterpret_cast<void*>(GetProcAddress(lib, "getModuleProperties")));
    auto make = reinterpret_cast<MakeModuleFn>(reinterpret_cast<void*>(GetProcAddress(lib, "makeModule")));
    if (props == nullptr || make == nullptr) {
        FreeLibrary(lib);
        error = props == nullptr ? "not a plug-in: no export getModuleProperties" : "not a plug-in: no export makeModule";
        return false;
    }
    handle = lib;
    getModuleProperties = props;
    makeModule = make;
    return true;
}

void PluginLibrary::unload() {
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
    getModuleProperties = nullptr;
    makeModule = nullptr;
}

const char* PluginLibrary::platformFileName() { return "win32/Yolta Pellora.sem"; }

#else

bool PluginLibrary::load(const std::string& path, std::string& error) {
    unload();
    // A bare file name would be searched for on the library path; a plug-in is always named by path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    void* lib = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = dlerror();
        error = std::string("cannot load as a plug-in: ") + (why != nullptr ? why : "unknown reason");
        return false;
    }
    auto props = reinterpret_cast<GetModulePropertiesFn>(dlsym(lib, "getModuleProperties"));
    auto make = reinterpret_cast<MakeModuleFn>(dlsym(lib, "makeModule"));
    if (props == nullptr || make == nullptr) {
        dlclose(lib);
        error = props == nullptr ? "not a plug-in: no export getModuleProperties" : "not a plug-in: no export makeModule";
        return false;
    }
    handle = lib;
    getModuleProperties = props;
    makeModule = make;
    return true;
}

void PluginLibrary::unload() {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
    getModuleProperties = nullptr;
    makeModule = nullptr;
}

const char* PluginLibrary::platformFileName() { return "linux-x86_64/Yolta Pellora.so"; }

#endif

}  // namespace yphost
