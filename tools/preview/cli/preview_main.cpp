// yolta-preview: plays a MIDI file through the plug-in file and shows the twelve gates.
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/plugin_library.h"
#include "tools/common/console.h"
#include "tools/common/files.h"
#include "tools/preview/cli/preview_app.h"

namespace {

// The plug-in file built for this platform, in the folder that holds this program.
std::string modulePathBesideProgram() {
    namespace fs = std::filesystem;
    const fs::path fileName = fs::path(yphost::PluginLibrary::platformFileName()).filename();
    const std::string self = yptool::programFile();
    if (self.empty()) return yptool::utf8Name(fileName);
    return yptool::utf8Name(yptool::pathFromUtf8(self).parent_path() / fileName);
}

bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    yppreview::RunContext context;
    context.defaultModule = modulePathBesideProgram();
    context.progress = stderrIsTerminal();
    return yppreview::runPreview(yptool::commandLineArguments(argc, argv), yptool::consoleOut(), yptool::consoleErr(),
                                 context);
}
