// yolta-preview: plays a MIDI file through the plug-in file and shows the twelve gates.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/plugin_library.h"
#include "tools/preview/cli/preview_app.h"

namespace {

// The plug-in file built for this platform, in the folder that holds this program.
std::string modulePathBesideProgram() {
    namespace fs = std::filesystem;
    const fs::path fileName = fs::path(yphost::PluginLibrary::platformFileName()).filename();
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0 || length >= buffer.size()) return fileName.string();
    buffer.resize(length);
    return (fs::path(buffer).parent_path() / fileName).string();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fileName.string() : (self.parent_path() / fileName).string();
#endif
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
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    yppreview::RunContext context;
    context.defaultModule = modulePathBesideProgram();
    context.progress = stderrIsTerminal();
    return yppreview::runPreview(args, std::cout, std::cerr, context);
}
