// The real plug-in file behind a faulty test library: loaded at the library's first call, never at its
// load time. YP_REAL_PLUGIN names it.
#pragma once

#include <string>

#include "host/plugin_library.h"

inline yphost::PluginLibrary& realPlugin() {
    static yphost::PluginLibrary library;
    std::string error;
    if (!library.loaded()) library.load(YP_REAL_PLUGIN, error);
    return library;
}
