#include "tools/common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "host/unicode.h"
#include "tools/common/error_words.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace yptool {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(const std::string& name) {
    const std::u16string text = yphost::utf16FromUtf8(name);
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const wchar_t* text, size_t size) {
    return yphost::utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), size));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }
#else
bool isSeparator(char c) { return c == '/'; }
#endif

// A name split into the part that names its folder (with its separator) and its last part.
struct SplitName {
    std::string folderPrefix;  // empty for a name in the current folder
    std::string leaf;
    std::string folder() const {
        if (folderPrefix.empty()) return ".";
        if (folderPrefix.size() == 1 || (folderPrefix.size() == 3 && folderPrefix[1] == ':')) return folderPrefix;
#if defined(_WIN32)
        if (folderPrefix.size() == 2 && folderPrefix[1] == ':') return folderPrefix;  // a drive's current folder
#endif
        return folderPrefix.substr(0, folderPrefix.size() - 1);
    }
};

SplitName splitName(const std::string& name) {
    size_t cut = name.size();
    while (cut > 0 && !isSeparator(name[cut - 1])) --cut;
#if defined(_WIN32)
    if (cut == 0 && name.size() >= 2 && name[1] == ':') cut = 2;
#endif
    return {name.substr(0, cut), name.substr(cut)};
}

// Whether two last parts of names name one entry of a folder.
bool sameLeaf(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    const std::wstring wa = wide(a), wb = wide(b);
    return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
#else
    return a == b;
#endif
}

bool hasIdentity(PathKind kind) { return kind == PathKind::file || kind == PathKind::folder || kind == PathKind::notRegular; }


}  // namespace

#if defined(_WIN32)
fs::path pathFromUtf8(const std::string& name) { return fs::path(wide(name)); }
std::string utf8Name(const fs::path& path) { return narrow(path.native().c_str(), path.native().size()); }

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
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
    if (length == 0 || length >= buffer.size()) return {};
    return narrow(buffer.data(), length);
}

PathFacts inspectPath(const std::string& name) {
    PathFacts facts;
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
            default:
                facts.kind = PathKind::unreadable;
        }
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
        facts.kind = PathKind::notRegular;
    } else {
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

Expected<void> renameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return Failure{windowsErrorWords(GetLastError())};
}

namespace {
// The full form of a name that may not exist: "./", "..", "/" for "\" and trailing dots resolved as
// Windows resolves them when the file is made.
std::string fullName(const std::string& name) {
    const std::wstring w = wide(name);
    const DWORD size = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (size == 0) return name;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(w.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return name;
    return narrow(full.data(), length);
}
}  // namespace
#else
fs::path pathFromUtf8(const std::string& name) { return fs::path(name); }
std::string utf8Name(const fs::path& path) { return path.native(); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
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

Expected<void> renameReplacing(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return Failure{errnoWords(errno)};
}

namespace {
std::string fullName(const std::string& name) { return name; }
}  // namespace
#endif

bool sameFile(const std::string& a, const std::string& b) {
    const PathFacts first = inspectPath(a), second = inspectPath(b);
    if (hasIdentity(first.kind) || hasIdentity(second.kind))
        return hasIdentity(first.kind) && hasIdentity(second.kind) && first.identity == second.identity;
    const SplitName splitA = splitName(fullName(a)), splitB = splitName(fullName(b));
    if (!sameLeaf(splitA.leaf, splitB.leaf)) return false;
    const PathFacts folderA = inspectPath(splitA.folder()), folderB = inspectPath(splitB.folder());
    if (folderA.kind != PathKind::folder || folderB.kind != PathKind::folder) return splitA.folder() == splitB.folder();
    return folderA.identity == folderB.identity;
}

Expected<std::string> readFile(const std::string& name, uint64_t limit) {
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) return Failure{"cannot open the file: " + errnoWords(errno)};
    std::string bytes;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (bytes.size() + got > limit) {
            std::fclose(file);
            return Failure{"file too large (more than " + std::to_string(limit) + " bytes)"};
        }
        bytes.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Failure{"cannot read the file"};
    return bytes;
}

namespace {

std::string temporaryBeside(const SplitName& target) {
    static std::mt19937_64 random{std::random_device{}()};
    return target.folderPrefix + "." + target.leaf + "." + std::to_string(random() % 1000000000) + ".part";
}

void removeAll(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::error_code ignored;
        fs::remove(pathFromUtf8(name), ignored);
    }
}

// How making a new file ended.
enum class Made { written, taken, failed };

// Writes `bytes` to `name`, which must not exist yet: an existing file is never touched. On failure
// nothing of the new file stays, and `problem` says why in words.
#if defined(_WIN32)
Made writeNew(const std::string& name, const std::string& bytes, std::string& problem) {
    const HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) return Made::taken;
        problem = windowsErrorWords(why);
        return inspectPath(name).kind == PathKind::missing ? Made::failed : Made::taken;
    }
    DWORD why = 0;
    for (size_t at = 0; at < bytes.size() && why == 0;) {
        const DWORD part = DWORD(std::min<size_t>(bytes.size() - at, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + at, part, &written, nullptr) || written == 0) why = GetLastError();
        at += written;
    }
    if (!CloseHandle(file) && why == 0) why = GetLastError();
    if (why == 0) return Made::written;
    DeleteFileW(wide(name).c_str());
    problem = windowsErrorWords(why);
    return Made::failed;
}
#else
Made writeNew(const std::string& name, const std::string& bytes, std::string& problem) {
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) {
        if (errno == EEXIST) return Made::taken;
        problem = errnoWords(errno);
        return Made::failed;
    }
    int why = 0;
    for (size_t at = 0; at < bytes.size() && why == 0;) {
        const ssize_t written = write(file, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) why = written < 0 ? errno : ENOSPC;
        else at += size_t(written);
    }
    if (close(file) != 0 && why == 0) why = errno;
    if (why == 0) return Made::written;
    unlink(name.c_str());
    problem = errnoWords(why);
    return Made::failed;
}
#endif

// What stops a name from taking a file, before anything is written: no folder, a folder, a device.
std::string targetProblem(const std::string& name, const SplitName& split) {
    if (inspectPath(split.folder()).kind != PathKind::folder) return "cannot write: no folder " + split.folder();
    const PathKind kind = inspectPath(name).kind;
    if (split.leaf.empty() || kind == PathKind::folder) return "cannot write: it is a folder";
    if (kind == PathKind::notRegular) return "cannot write: it is a device, not a file (name a file to write)";
    return {};
}

}  // namespace

Expected<void> writeFilesReplacing(const std::vector<FileToWrite>& files) {
    std::vector<std::string> temporaries;
    auto fail = [&](const std::string& line) -> Expected<void> {
        removeAll(temporaries);
        return Failure{line};
    };
    for (const FileToWrite& file : files) {
        const SplitName split = splitName(file.name);
        if (const std::string problem = targetProblem(file.name, split); !problem.empty()) return fail(file.name + ": " + problem);
        std::string problem;
        Made made = Made::taken;
        while (made == Made::taken) {
            temporaries.push_back(temporaryBeside(split));
            made = writeNew(temporaries.back(), file.bytes, problem);
            if (made != Made::written) temporaries.pop_back();
        }
        if (made == Made::failed) return fail(file.name + ": cannot write: " + problem);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (const Expected<void> renamed = renameReplacing(temporaries[i], files[i].name); !renamed) {
            temporaries.erase(temporaries.begin(), temporaries.begin() + std::ptrdiff_t(i));
            return fail(files[i].name + ": cannot write: " + renamed.error());
        }
    }
    return {};
}

Expected<void> writeNewFile(const std::string& name, const std::string& bytes) {
    const SplitName split = splitName(name);
    if (const std::string problem = targetProblem(name, split); !problem.empty()) return Failure{name + ": " + problem};
    std::string problem;
    switch (writeNew(name, bytes, problem)) {
        case Made::written: return {};
        case Made::taken: return Failure{name + ": cannot write: a file of that name exists"};
        case Made::failed: break;
    }
    return Failure{name + ": cannot write: " + problem};
}

Expected<std::string> writeFileUnderFreeName(const std::string& stem, const std::string& extension, const std::string& bytes) {
    constexpr int kMostNames = 99;
    const std::string first = stem + extension;
    const SplitName split = splitName(first);
    if (inspectPath(split.folder()).kind != PathKind::folder) return Failure{first + ": cannot write: no folder " + split.folder()};
    for (int n = 1; n <= kMostNames; ++n) {
        const std::string name = n == 1 ? first : stem + " (" + std::to_string(n) + ")" + extension;
        std::string problem;
        switch (writeNew(name, bytes, problem)) {
            case Made::written: return name;
            case Made::taken: continue;
            case Made::failed: return Failure{name + ": cannot write: " + problem};
        }
    }
    return Failure{first + ": cannot write: it and the names up to " + stem + " (" + std::to_string(kMostNames) + ")" + extension +
                   " are all taken"};
}

}  // namespace yptool
