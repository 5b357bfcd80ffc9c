// Loads a plug-in file through the operating system's loader and finds its two exports by name.
#pragma once

#include <cstdint>
#include <string>

#include "framework/host_boundary.h"

namespace yphost {

using GetModulePropertiesFn = int32_t(YP_CALL*)(int32_t index, yp::ModuleProperties* props);
using MakeModuleFn = yp::PluginRecord*(YP_CALL*)(int32_t index, int32_t type, yp::HostCallback hostCallback,
                                                 void* hostData);

class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // Loads the file and looks up both exports. On failure returns false, leaves nothing loaded and
    // sets error to one line saying what went wrong.
    bool load(const std::string& path, std::string& error);
    void unload();
    bool loaded() const { return handle != nullptr; }

    GetModulePropertiesFn getModuleProperties = nullptr;
    MakeModuleFn makeModule = nullptr;

    // The plug-in file built beside this program's own platform, relative to the project's dist/ folder.
    static const char* platformFileName();

private:
    void* handle = nullptr;
};

}  // namespace yphost
