// What the checks need from the machine beside the plug-in file, checked before any group runs, so
// that a machine short of it is told so instead of the plug-in being blamed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/common/expected.h"

namespace ypselftest {

// Succeeds when a few more file handles can be opened, the memory for the checks can be reserved,
// files as large as the checks write may be written (the plug-in file's copy among them) and the run's
// folder takes a file; otherwise one line saying what is missing.
yptool::Expected<void> checkEnvironment(const std::filesystem::path& runFolder, uint64_t pluginFileBytes);

}  // namespace ypselftest
