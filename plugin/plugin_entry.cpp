// The plug-in's two exported functions, and on Windows the answer to load and unload notifications.
#include <cstdint>
#include <new>

#include "framework/host_boundary.h"
#include "notegate/note_gate_module.h"

YP_EXPORT int32_t YP_CALL getModuleProperties(int32_t index, yp::ModuleProperties* props) noexcept {
    if (props == nullptr) return 0;
    props->interfaceVersion = yp::kInterfaceVersion;  // first, and for every index
    if (index != yp::kModuleIndex) return 0;
    props->name = yp::NoteGateModule::kName;
    props->id = yp::NoteGateModule::kName;  // the very same storage as the name
    props->about = yp::NoteGateModule::kAboutText;
    return 1;
}

YP_EXPORT yp::PluginRecord* YP_CALL makeModule(int32_t index, int32_t type, yp::HostCallback hostCallback,
                                               void* hostData) noexcept {
    if (index != yp::kModuleIndex || type != yp::kModuleType) return nullptr;
    auto* module = new (std::nothrow) yp::NoteGateModule(hostCallback, hostData);
    return module != nullptr ? module->pluginRecord() : nullptr;  // Close is what frees it
}

#if defined(_WIN32)
#include <windows.h>

// Nothing is set up at load or torn down at unload.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
