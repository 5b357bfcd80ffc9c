// The programs' version, set once in the build (the project's version in CMakeLists.txt).
#pragma once

#include <string>

namespace yptool {

const char* programVersion();  // "1.4.0"

// The line --version prints: the program's name and version.
std::string versionLine(const std::string& program);

}  // namespace yptool
