// Standard output and error for UTF-8 text: on a Windows console the text is shown through the
// console's wide-character interface, so that any name prints as itself; anywhere else (a file, a
// pipe, every other system) the bytes go out unchanged.
#pragma once

#include <ostream>

namespace yptool {

std::ostream& consoleOut();
std::ostream& consoleErr();  // unbuffered, as stderr is

// From here on bytes written to standard output reach it as they are: on Windows a file or a pipe gets
// no CR before each LF. Nothing natively.
void binaryStandardOutput();

}  // namespace yptool
