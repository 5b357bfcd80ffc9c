// Runs a program as a child process and tells how it ended: exited, crashed, or stopped for taking too long.
#pragma once

#include <string>
#include <vector>

namespace ypselftest {

struct ChildEnd {
    enum class How { Exited, Crashed, TimedOut, NotStarted, Interrupted };
    How how = How::NotStarted;
    int exitCode = 0;  // Exited
    std::string what;  // Crashed: the signal or exception; NotStarted: why
};

// Runs `program` with `args` (UTF-8 names and arguments) and waits at most `timeoutSeconds`, then kills it; it kills it at once,
// too, when this process is asked to stop (yptool::stopOnInterrupt). When it ends, every process it
// started ends too: natively it runs in a process group of its own, on Windows in this process's job. Its standard output
// goes to the file `outputFile` and its standard error to `errorFile`; an empty name leaves that
// stream shared with this program.
ChildEnd runChild(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
                  const std::string& errorFile, int timeoutSeconds);

// "timed out after N s"
std::string timedOutAfter(int timeoutSeconds);

// In the parent, once: every process that a child starts, and every process those start, stays in
// reach when its own parent ends (natively this process becomes their subreaper; on Windows a job
// holds them all), so that runChild ends them all with the child.
void adoptOrphans();

// In a child: the child ends when its parent does, however the parent ends.
void endWithParent(unsigned long parentPid);

// Makes a crash of this process end it at once with the crash's code, with no dialog or debugger and
// no core file: the parent then sees it as a crash.
void endAtOnceOnCrash();

}  // namespace ypselftest
