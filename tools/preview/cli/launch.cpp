/*
 * Sorts a start of the program into one of three launches and opens a finished page in the
 * browser. openInBrowser either records the page's name in a new file or, on Windows, resolves the
 * full path and hands it to the shell, whose error codes shellErrorWords puts into words.
 */
#include "tools/preview/cli/launch.h"

#include "tools/common/output_files.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "host/unicode.h"
#include "tools/common/error_words.h"
#endif

namespace yppreview {

Launch launchFor(const std::vector<std::string>& args, yptool::ConsoleKind console) {
    if (console != yptool::ConsoleKind::ownWindow) return {LaunchKind::typed, false};
    if (args.empty()) return {LaunchKind::startedAlone, true};
    // rfind from position 0 can match only at the very start, so "demo.mid" counts as a song and
    // "--help" does not.
    if (args.size() == 1 && args.front().rfind('-', 0) != 0) return {LaunchKind::droppedSong, true};
    return {LaunchKind::typed, true};
}

std::string startedAloneText() {
    return "yolta-preview plays a MIDI song through the Yolta Pellora module and shows, in a web browser, the keys\n"
           "that the module lights as the song plays.\n"
           "\n"
           "To try it, drag a song (a .mid or .rmi file, such as demo.mid in this folder) onto yolta-preview.exe:\n"
           "its keyboard page is written beside the song and opens in your browser.\n"
           "\n"
           "In a Command Prompt it takes options as well: yolta-preview.exe --help lists them.\n";
}

#if defined(_WIN32)
namespace {

// Copies the UTF-16 units one for one, which works because wchar_t has 16 bits on Windows.
std::wstring wide(const std::string& text) {
    const std::u16string utf16 = yphost::utf16FromUtf8(text);
    return std::wstring(utf16.begin(), utf16.end());
}

// ShellExecute's own codes, 32 and below.
std::string shellErrorWords(INT_PTR code) {
    switch (code) {
        case 0: return "Windows ran out of memory";
        case SE_ERR_NOASSOC:
        case SE_ERR_ASSOCINCOMPLETE: return "Windows has no program set to open .html pages";
        case SE_ERR_SHARE: return "the page is open in another program";
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY: return "the browser did not answer";
        default: return yptool::windowsErrorWords(static_cast<unsigned long>(code));
    }
}

}  // namespace
#endif

yptool::Expected<void> openInBrowser(const std::string& page, const std::string& recordTo) {
    if (!recordTo.empty()) return yptool::writeNewFile(recordTo, page + "\n");
#if defined(_WIN32)
    // The page's full name, opened with the program Windows has for it: no command line is made from it.
    const std::wstring name = wide(page);
    // Without a buffer the call gives the size needed, terminator included; should it fail with 0,
    // the + 1 still leaves room for one character.
    std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr) + 1, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
    // On success the length leaves out the terminator, so a length that reaches the buffer's size
    // means that the path did not fit.
    if (length == 0 || length >= full.size()) return yptool::Failure{yptool::windowsErrorWords(GetLastError())};
    full.resize(length);
    // ShellExecuteW may pass the work to shell extensions that use COM, so COM is set up on this
    // thread first.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", full.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Each successful CoInitializeEx, S_FALSE included, needs one CoUninitialize; a failed one
    // must have none.
    if (SUCCEEDED(com)) CoUninitialize();
    // ShellExecuteW reports success as any value above 32.
    if (result > 32) return {};
    return yptool::Failure{shellErrorWords(result)};
#else
    return yptool::Failure{"this program opens a browser on Windows only"};
#endif
}

}  // namespace yppreview
