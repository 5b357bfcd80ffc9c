// The system's errors in a user's words ("the disk is full", "access denied"), never a number alone.
#pragma once

#include <string>

namespace yptool {

// A Windows error code (GetLastError) in words. Codes the table does not name get the system's own
// text on Windows, with the number after it.
std::string windowsErrorWords(unsigned long code);

// An errno value in words.
std::string errnoWords(int code);

}  // namespace yptool
