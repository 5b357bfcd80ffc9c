// The plug-in file as every program sees it: where a program looks for it, and what stops a file from
// being used as one, in the same words in every program, read before anything of it runs.
#pragma once

#include <string>

#include "tools/common/expected.h"

namespace yptool {

// A plug-in file is never this large; a larger one is refused before it is copied or loaded.
inline constexpr unsigned long long kMaxPluginFileBytes = 64ull << 20;

// Succeeds when the file is a library of this system's kind, whole: a 32-bit x86 DLL on Windows, a
// shared object of this machine natively, with all its sections inside the file. Otherwise one line
// saying what is wrong. Reads the file's headers only: a file of the wrong kind is never handed to the
// loader. `path` is UTF-8.
Expected<void> checkPluginFileKind(const std::string& path);

// Succeeds when the loader loads the file and finds both getModuleProperties and makeModule in it;
// otherwise one line saying why not. Run where a crash of the loader can be contained.
Expected<void> checkPluginLoads(const std::string& path);

// The plug-in file built for this platform, in the folder that holds the running program.
std::string pluginFileBesideProgram();

}  // namespace yptool
