// What stops a file from being checked as a plug-in file: read before anything of it runs.
#pragma once

#include <string>

namespace ypselftest {

// Empty when the file is a library of this system's kind, whole: a 32-bit x86 DLL on Windows, a shared
// object of this machine natively, with all its sections inside the file. Otherwise one line saying what
// is wrong. Reads the file's headers only: a file of the wrong kind is never handed to the loader.
std::string fileKindProblem(const std::string& path);

// Empty when the loader loads the file and finds both getModuleProperties and makeModule in it;
// otherwise one line saying why not. Run where a crash of the loader can be contained.
std::string loadProblem(const std::string& path);

}  // namespace ypselftest
