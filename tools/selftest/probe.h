// The first look at a plug-in file before its checks run: in a child process, load it, describe the
// module, make one instance, open it, render one block, close it and unload the file, recording each
// step before taking it. A crash or a hang then names the call it happened in, and the parent knows
// which groups of checks can run at all.
#pragma once

#include <string>

#include "tools/selftest/child_process.h"
#include "tools/selftest/records.h"

namespace ypselftest {

// In the child.
void runProbe(const std::string& path, RecordWriter& out);

struct ProbeVerdict {
    enum class Reached { Nothing, Loaded, Described, Instance };
    Reached reached = Reached::Nothing;  // the last step that worked: Instance when all did
    std::string problem;                 // why not further, one line
    bool timedOut = false;               // stopped by the timeout
};

// In the parent: from the probe's records and how it ended.
ProbeVerdict probeVerdict(const std::vector<Record>& records, const ChildEnd& end, int timeoutSeconds);

}  // namespace ypselftest
