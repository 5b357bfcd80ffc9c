// yolta-preview: plays a MIDI file through the plug-in file and shows the twelve gates.
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/common/console.h"
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/common/plugin_file.h"
#include "tools/preview/cli/launch.h"
#include "tools/preview/cli/preview_app.h"

namespace {

// Feeds RunContext::progress: with stderr redirected to a file or a pipe this is false, so no
// progress line ends up in the captured text.
bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    yptool::stopOnInterrupt();
    yptool::failWritesBeyondFileSizeLimit();
    const std::vector<std::string> args = yptool::commandLineArguments(argc, argv);
    const yppreview::Launch launch = yppreview::launchFor(args, yptool::consoleKind());
    yppreview::RunContext context;
    context.defaultModule = yptool::pluginFileBesideProgram();
    context.progress = stderrIsTerminal();
    const std::string recordTo = yptool::environmentVariable(yppreview::kRecordBrowserVariable);
    // Captures recordTo by reference, which holds because both runs finish inside main while the
    // string is still alive; a context that outlived main's scope would need a copy.
    context.openPage = [&recordTo](const std::string& page) { return yppreview::openInBrowser(page, recordTo); };
    std::ostream& out = yptool::consoleOut();
    std::ostream& err = yptool::consoleErr();
    int code = 0;
    switch (launch.kind) {
        case yppreview::LaunchKind::typed: code = yppreview::runPreview(args, out, err, context); break;
        // front() on an empty vector is undefined, so launchFor may answer droppedSong only when
        // there is at least one argument.
        case yppreview::LaunchKind::droppedSong: code = yppreview::runDroppedSong(args.front(), out, err, context); break;
        case yppreview::LaunchKind::startedAlone: out << yppreview::startedAloneText(); break;
    }
    // Reached after every kind of launch and whatever the code, so a failed run also waits before
    // main returns its exit code.
    if (launch.holdWindow) {
        // Flushed because waitForKey comes next, and a prompt still in the buffer would not be
        // seen during the wait.
        out << "\n" << yppreview::kPressAKey << "\n" << std::flush;
        yptool::waitForKey();
    }
    return code;
}
