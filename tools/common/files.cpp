/*
 * Turns UTF-8 names into facts about files: what a name leads to, whether two names mean one file,
 * how a name splits into folder and last part, and what a file contains. Each system has its own
 * branch; on Windows names pass through UTF-16 before a system call and come back as UTF-8. The
 * comparison at the end rests on the rest: it inspects both names, and only when neither has an
 * identity does it split them and compare folders and last parts. Results are returned by value,
 * and handles and streams are closed before a function returns.
 */
#include "tools/common/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/unicode.h"
#include "tools/common/error_words.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#endif

namespace yptool {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// The conversions below copy code units one for one and reinterpret wchar_t pointers as char16_t,
// so both types must have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(const std::string& name) { return wideName(name); }
std::string narrow(const wchar_t* text, size_t size) { return utf8FromWide(text, size); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }
#else
bool isSeparator(char c) { return c == '/'; }
#endif

bool hasIdentity(PathKind kind) { return kind == PathKind::file || kind == PathKind::folder || kind == PathKind::notRegular; }

}  // namespace

#if defined(_WIN32)
std::wstring wideName(const std::string& name) {
    const std::u16string text = yphost::utf16FromUtf8(name);
    return std::wstring(text.begin(), text.end());
}

std::string utf8FromWide(const wchar_t* text, size_t size) {
    return yphost::utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), size));
}

std::string windowsError(unsigned long code) { return windowsErrorWords(code); }
#endif

std::string SplitName::folder() const {
    if (folderPrefix.empty()) return ".";
    // A root keeps its separator: "/" cut short would be empty, and "C:\" would become "C:", which
    // names the drive's current folder instead.
    if (folderPrefix.size() == 1 || (folderPrefix.size() == 3 && folderPrefix[1] == ':')) return folderPrefix;
#if defined(_WIN32)
    if (folderPrefix.size() == 2 && folderPrefix[1] == ':') return folderPrefix;  // a drive's current folder
#endif
    return folderPrefix.substr(0, folderPrefix.size() - 1);
}

SplitName splitName(const std::string& name) {
    // Scans back to just after the last separator: "dir/sub/x.txt" gives cut 8, so "dir/sub/" and
    // "x.txt". A name ending in a separator has an empty last part, and the two parts joined
    // always give the name back.
    size_t cut = name.size();
    while (cut > 0 && !isSeparator(name[cut - 1])) --cut;
#if defined(_WIN32)
    // With no separator, "C:x.txt" splits into "C:" and "x.txt", so the drive is not taken for
    // part of the file's name.
    if (cut == 0 && name.size() >= 2 && name[1] == ':') cut = 2;
#endif
    return {name.substr(0, cut), name.substr(cut)};
}

bool sameEntryName(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    const std::wstring wa = wide(a), wb = wide(b);
    return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
#else
    return a == b;
#endif
}

std::string systemError(int code) { return errnoWords(code); }

#if defined(_WIN32)
fs::path pathFromUtf8(const std::string& name) { return fs::path(wide(name)); }
std::string utf8Name(const fs::path& path) { return narrow(path.native().c_str(), path.native().size()); }

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    // Starts at 1 to skip the program's name; a failed split leaves args null and the result
    // empty.
    for (int i = 1; args != nullptr && i < count; ++i) result.push_back(narrow(args[i], wcslen(args[i])));
    LocalFree(args);
    return result;
}

std::string environmentVariable(const char* name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    return value != nullptr ? narrow(value, wcslen(value)) : std::string();
}

std::string programFile() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    // A path that does not fit is cut and reported with the buffer's full size, so that length
    // counts as unknown too.
    if (length == 0 || length >= buffer.size()) return {};
    return narrow(buffer.data(), length);
}

PathFacts inspectPath(const std::string& name) {
    PathFacts facts;
    // Access 0 asks for attributes only, and full sharing keeps the open from getting in the way
    // of other users of the file. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    const HANDLE file = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_NETPATH:
            case ERROR_BAD_PATHNAME:
            case ERROR_DIRECTORY:
                facts.kind = PathKind::missing;
                break;
            case ERROR_CANT_RESOLVE_FILENAME:
                facts.kind = PathKind::symlinkLoop;
                break;
            // Other errors, such as denied access, do not show that the name is free, so they are
            // kept apart from missing.
            default:
                facts.kind = PathKind::unreadable;
        }
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
        facts.kind = PathKind::notRegular;
    } else {
        // Joins two 32-bit halves: high 1 and low 5 give 4294967301.
        facts.identity = {info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
        facts.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    CloseHandle(file);
    return facts;
}

std::FILE* openFile(const std::string& name, const char* mode) {
    return _wfopen(wide(name).c_str(), wide(mode).c_str());
}

std::string fullName(const std::string& name) {
    const std::wstring w = wide(name);
    // Called with no buffer, it gives the size needed including the closing null; the second call
    // gives the length without it. A second result of at least `size` means the path no longer
    // fits, and the name is returned unchanged.
    const DWORD size = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (size == 0) return name;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(w.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return name;
    return narrow(full.data(), length);
}
#else
fs::path pathFromUtf8(const std::string& name) { return fs::path(name); }
std::string utf8Name(const fs::path& path) { return path.native(); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // An argc of 0 gives an empty range instead of one that starts past its end.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

std::string programFile() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.native();
}

PathFacts inspectPath(const std::string& name) {
    PathFacts facts;
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
        // stat follows links, so a link to nothing counts as missing, as does a name whose parent
        // is a plain file (ENOTDIR).
        facts.kind = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? PathKind::missing
                     : errno == ELOOP                                            ? PathKind::symlinkLoop
                                                                                 : PathKind::unreadable;
        return facts;
    }
    facts.identity = {uint64_t(info.st_dev), uint64_t(info.st_ino)};
    facts.kind = S_ISDIR(info.st_mode) ? PathKind::folder : S_ISREG(info.st_mode) ? PathKind::file : PathKind::notRegular;
    facts.size = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : 0;
    return facts;
}

std::FILE* openFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

std::string fullName(const std::string& name) { return name; }
#endif

bool sameFile(const std::string& a, const std::string& b) {
    const PathFacts first = inspectPath(a), second = inspectPath(b);
    // Once either name leads to something, identity alone decides: an existing file and a missing
    // one are never the same.
    if (hasIdentity(first.kind) || hasIdentity(second.kind))
        return hasIdentity(first.kind) && hasIdentity(second.kind) && first.identity == second.identity;
    const SplitName splitA = splitName(fullName(a)), splitB = splitName(fullName(b));
    if (!sameEntryName(splitA.leaf, splitB.leaf)) return false;
    const PathFacts folderA = inspectPath(splitA.folder()), folderB = inspectPath(splitB.folder());
    // Without two folders to identify, only the text is left to compare: "x/a" and "./x/a" differ
    // natively while x is missing.
    if (folderA.kind != PathKind::folder || folderB.kind != PathKind::folder) return splitA.folder() == splitB.folder();
    return folderA.identity == folderB.identity;
}

Expected<std::string> readFile(const std::string& name, uint64_t limit) {
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) return Failure{"cannot open the file: " + systemError(errno)};
    std::string bytes;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Checked before appending, so `bytes` never grows past the limit: with a limit of 10, a
        // file of 10 bytes passes and one of 11 fails.
        if (bytes.size() + got > limit) {
            std::fclose(file);
            return Failure{"file too large (more than " + std::to_string(limit) + " bytes)"};
        }
        bytes.append(buffer, got);
    }
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
    // asked before the stream is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Failure{"cannot read the file"};
    return bytes;
}

}  // namespace yptool
