/*
 * Gives out the version set by the build, bare or as a line.
 */
#include "tools/common/version.h"

namespace yptool {

const char* programVersion() { return YP_PROGRAM_VERSION; }

std::string versionLine(const std::string& program) { return program + " " + programVersion() + "\n"; }

}  // namespace yptool
