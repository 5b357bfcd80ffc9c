// The whole preview run behind main(): options, the MIDI file, the plug-in, the play, the outputs and
// the report. Every problem ends it with one line on `err` and a non-zero exit code.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace yppreview {

struct RunContext {
    std::string defaultModule;  // the plug-in file used without --module
    bool progress = false;      // a progress line on `err` (where it is a terminal), erased at the end
    std::chrono::milliseconds progressAfter{1000};  // shown only once the play has taken this long
    std::chrono::milliseconds progressEvery{100};   // and updated at most this often
};

// args: the arguments after the program name. Returns the exit code: 0, 1 for a bad file or a failed
// write, 2 for a bad command line or an output that would replace an input.
int runPreview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunContext& context);

}  // namespace yppreview
