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
#include "tools/preview/cli/preview_app.h"

namespace {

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
    yppreview::RunContext context;
    context.defaultModule = yptool::pluginFileBesideProgram();
    context.progress = stderrIsTerminal();
    return yppreview::runPreview(yptool::commandLineArguments(argc, argv), yptool::consoleOut(), yptool::consoleErr(),
                                 context);
}
