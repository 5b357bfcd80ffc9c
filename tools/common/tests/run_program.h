// For the programs' tests: runs a program with UTF-8 arguments in a folder and returns what it did.
#pragma once

#include <string>
#include <utility>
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

#if defined(_WIN32)
// A program started as Explorer starts one, for a file dropped on it or a double-click: in a console
// window of its own. Its output and error are caught in files; its standard input is a pipe, through
// which pressKey() gives it the key press it may wait for. Set environment variables are passed on.
class ProgramInOwnConsole {
public:
    ProgramInOwnConsole(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ProgramInOwnConsole();
    ProgramInOwnConsole(const ProgramInOwnConsole&) = delete;
    ProgramInOwnConsole& operator=(const ProgramInOwnConsole&) = delete;

    bool started() const { return process != nullptr; }
    bool running() const;
    void pressKey();
    // Waits at most `seconds` for it to end; the run so far (code -1 while it still runs).
    ProgramRun wait(int seconds);

private:
    void* process = nullptr;
    void* keys = nullptr;  // the pipe's writing end
    std::string stem;
};
#endif

}  // namespace yptooltest
