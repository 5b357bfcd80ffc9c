// Standard output and error for UTF-8 text: on a Windows console the text is shown through the
// console's wide-character interface, so that any name prints as itself; anywhere else (a file, a
// pipe, every other system) the bytes go out unchanged.
#pragma once

#include <ostream>

namespace yptool {

std::ostream& consoleOut();
std::ostream& consoleErr();  // unbuffered, as stderr is

// The console a program runs in: none (its output goes to files or pipes, as under a script), one it
// shares with others (typed in a Command Prompt or a terminal), or a console window that Windows made
// for it alone (started from Explorer: a double-click, or a file dropped on it).
enum class ConsoleKind { none, shared, ownWindow };
ConsoleKind consoleKind();

// Waits until a key is pressed in the console; where standard input is no console, until it gives a
// byte or ends.
void waitForKey();

// From here on bytes written to standard output reach it as they are: on Windows a file or a pipe gets
// no CR before each LF. Nothing natively.
void binaryStandardOutput();

}  // namespace yptool
