// The whole preview run behind main(): options, the MIDI file, the plug-in, the play, the outputs and
// the report. Every problem ends it with one line on `err` and a non-zero exit code.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/expected.h"

namespace yppreview {

struct RunContext {
    std::string defaultModule;  // the plug-in file used without --module
    bool progress = false;      // a progress line on `err` (where it is a terminal), erased at the end
    std::chrono::milliseconds progressAfter{1000};  // shown only once the play has taken this long
    std::chrono::milliseconds progressEvery{100};   // and updated at most this often
    std::function<yptool::Expected<void>(const std::string& page)> openPage;  // a dropped song's page, in a browser
};

// args: the arguments after the program name. Returns the exit code: 0, 1 for a bad file or a failed
// write, 2 for a bad command line or an output that would replace an input.
int runPreview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunContext& context);

// A song dropped on the program: plays it over the windows that its advice names, writes the keyboard
// page beside it (song.html, or song (2).html and on where that is taken: never over a file), reports as
// a run does, then opens the page. Returns the exit code, as runPreview.
int runDroppedSong(const std::string& song, std::ostream& out, std::ostream& err, const RunContext& context);

}  // namespace yppreview
