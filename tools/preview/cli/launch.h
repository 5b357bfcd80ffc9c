// How the preview was started, from its arguments and its console: typed as a command, a song dropped
// on the program (or opened with it) from Explorer, or the program double-clicked alone.
#pragma once

#include <string>
#include <vector>

#include "tools/common/console.h"
#include "tools/common/expected.h"

namespace yppreview {

enum class LaunchKind { typed, droppedSong, startedAlone };

struct Launch {
    LaunchKind kind = LaunchKind::typed;
    bool holdWindow = false;  // keep the console window open until a key is pressed: it closes with the program
};

// In a console window of its own the program was started from Explorer: with one argument that is no
// option it was given a song, with none it was double-clicked, and with options it runs as a command;
// its window stays until a key is pressed, so that its words can be read. Typed in a console, or run
// with no console at all, it is a command as ever.
Launch launchFor(const std::vector<std::string>& args, yptool::ConsoleKind console);

// What a double-click on the program shows: how to use it.
std::string startedAloneText();

// "Press a key to close this window."
inline constexpr const char* kPressAKey = "Press a key to close this window.";

// The environment variable through which a test has the page's name written into a new file of that
// name instead of the page opened; nothing is started then.
inline constexpr const char* kRecordBrowserVariable = "YP_PREVIEW_RECORD_BROWSER";

// Opens a page in the default browser, or where `recordTo` is set, writes the page's name (one line)
// into a new file `recordTo` instead.
yptool::Expected<void> openInBrowser(const std::string& page, const std::string& recordTo);

}  // namespace yppreview
