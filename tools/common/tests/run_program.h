// For the programs' tests: runs a program with UTF-8 arguments in a folder and returns what it did.
#pragma once

#include <string>
#include <vector>

namespace yptooltest {

struct ProgramRun {
    int code = -1;        // exit code; -1 when it could not be started
    std::string out, err;  // its standard output and error (a Windows program's CR LF read as LF)
    std::string outBytes;  // its standard output as it came
};

// What goes wrong for a program natively, from its start: the limit on the size of a file (ulimit -f),
// and every write to a file, or every flush of one to the disk, failing with an error number (as on a
// full or failing disk). Its standard output and error are spared. Not on Windows.
struct ProgramFaults {
    unsigned long long fileSizeLimit = 0;  // bytes; 0: none
    int failWrites = 0;                   // errno; 0: none
    int failSyncs = 0;                    // errno; 0: none
};

// Runs `program` (a UTF-8 name) with `args` (UTF-8, passed on as the system passes arguments) in the
// folder `folder`, and waits for it; its output and error are caught in temporary files.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                      const ProgramFaults& faults = {});

}  // namespace yptooltest
