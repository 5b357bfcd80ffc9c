/*
 * Loads a plug-in with LoadLibraryW on Windows and dlopen elsewhere, behind three small functions
 * with the same signatures on both sides, so that the class itself has no platform code but a file
 * name. Loading drops what was loaded before, opens the file, looks up both exports and only then
 * fills the handle and the two function pointers, which loading and unloading set and clear
 * together. The pointers lead into the library's own code, so everything made through them must be
 * closed before the library is unloaded.
 */
#include "host/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/unicode.h"
#else
#include <dlfcn.h>
#endif

namespace yphost {

namespace {

// The operating system's loader: open a file by path, look up a name, close; an error in one line.
#if defined(_WIN32)
// Why the loader refused a file, in words, with its number after them.
std::string loaderError(DWORD code) {
    const char* words = nullptr;
    switch (code) {
        case ERROR_BAD_EXE_FORMAT: words = "it is no DLL that this Windows can load"; break;
        case ERROR_EXE_MACHINE_TYPE_MISMATCH: words = "it is made for another processor"; break;
        case ERROR_MOD_NOT_FOUND: words = "it needs a DLL that this Windows does not have"; break;
        case ERROR_PROC_NOT_FOUND: words = "it needs a function that this Windows does not have"; break;
        case ERROR_NOACCESS: words = "it crashed as it loaded"; break;
        case ERROR_DLL_INIT_FAILED: words = "its start-up code failed"; break;
        case ERROR_ACCESS_DENIED: words = "access denied"; break;
        case ERROR_SHARING_VIOLATION: words = "another program holds the file open"; break;
        case ERROR_FILE_NOT_FOUND: words = "no such file"; break;
        case ERROR_PATH_NOT_FOUND: words = "no such folder"; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: words = "there is not enough memory"; break;
        case 225: words = "the virus scanner refused the file"; break;  // ERROR_VIRUS_INFECTED
        default: break;
    }
    // Codes without words above get the system's own message; for example, ERROR_MOD_NOT_FOUND
    // ends as "it needs a DLL that this Windows does not have (Windows error 126)".
    std::string text = words != nullptr ? words : "";
    if (text.empty()) {
        wchar_t* message = nullptr;
        const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
        if (size > 0) text = yphost::utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(message), size));
        // FormatMessageW allocated this buffer itself, so it is freed here; after a failure the
        // pointer is still null, which LocalFree accepts.
        LocalFree(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) text.pop_back();
        if (text.empty()) text = "the loader gives no reason";
    }
    return text + " (Windows error " + std::to_string(code) + ")";
}

void* openLibrary(const std::string& path, std::string& error) {
    // UTF-8 names, made full so that a bare name is the file in the current folder, not one found on
    // the library search path.
    const std::u16string name16 = yphost::utf16FromUtf8(path);
    const std::wstring name(name16.begin(), name16.end());
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
    // When the buffer is too small, the result is the size needed with the terminating null,
    // otherwise the length without it. A full path of 300 characters first gives 301, the buffer
    // grows to 301, and the second call gives 300.
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    // A failed call leaves the string empty, and the name is then loaded as it was given.
    full.resize(length > 0 && length < full.size() ? length : 0);
    // Keeps Windows from stopping the program with a message box when a load fails. The mode
    // belongs to the whole process, so the old one is put back right after the load.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE lib = LoadLibraryW(full.empty() ? name.c_str() : full.c_str());
    SetErrorMode(oldMode);
    if (lib == nullptr) error = "cannot load as a plug-in: " + loaderError(GetLastError());
    return lib;
}
void* findSymbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void closeLibrary(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
#else
void* openLibrary(const std::string& path, std::string& error) {
    // A bare file name would be searched for on the library path; a plug-in is always named by path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes a function that cannot be resolved fail here, not at its first call;
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void* lib = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        const char* why = dlerror();
        error = std::string("cannot load as a plug-in: ") + (why != nullptr ? why : "unknown reason");
    }
    return lib;
}
void* findSymbol(void* lib, const char* name) { return dlsym(lib, name); }
void closeLibrary(void* lib) { dlclose(lib); }
#endif

}  // namespace

PluginLibrary::~PluginLibrary() { unload(); }

bool PluginLibrary::load(const std::string& path, std::string& error) {
    // The earlier library goes first, so a failed load leaves this object empty even if it held a
    // working plug-in.
    unload();
    void* lib = openLibrary(path, error);
    if (lib == nullptr) return false;
    auto props = reinterpret_cast<GetModulePropertiesFn>(findSymbol(lib, "getModuleProperties"));
    auto make = reinterpret_cast<MakeModuleFn>(findSymbol(lib, "makeModule"));
    if (props == nullptr || make == nullptr) {
        closeLibrary(lib);
        // Names one missing export only: with both absent, it is getModuleProperties.
        error = std::string("not a plug-in: it has no export ") + (props == nullptr ? "getModuleProperties" : "makeModule") +
                ", which the host needs";
        return false;
    }
    handle = lib;
    getModuleProperties = props;
    makeModule = make;
    return true;
}

// Does nothing harmful when nothing is loaded or when called twice, since the handle is cleared
// after closing.
void PluginLibrary::unload() {
    if (handle != nullptr) closeLibrary(handle);
    handle = nullptr;
    getModuleProperties = nullptr;
    makeModule = nullptr;
}

const char* PluginLibrary::platformFileName() {
#if defined(_WIN32)
    return "win32/Yolta Pellora.sem";
#else
    return "linux-x86_64/Yolta Pellora.so";
#endif
}

}  // namespace yphost
