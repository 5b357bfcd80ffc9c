// Files named by UTF-8 strings on every system: on Windows through the wide-character interfaces, so
// that any name Windows allows can be opened, read, inspected and compared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/expected.h"

namespace yptool {

// A path from a UTF-8 name, and back.
std::filesystem::path pathFromUtf8(const std::string& name);
std::string utf8Name(const std::filesystem::path& path);

// The program's arguments after its name, as UTF-8. On Windows they are read from the wide command
// line, not from argv, whose bytes are in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// An environment variable's value, as UTF-8; empty when it is not set.
std::string environmentVariable(const char* name);

// The file a program was started from, as UTF-8; empty when unknown.
std::string programFile();

// A file's identity: the same for every name of one file (links, other spellings, other case on Windows).
struct FileIdentity {
    uint64_t volume = 0;  // device; on Windows the volume serial number
    uint64_t index = 0;   // inode; on Windows the file index
    bool operator==(const FileIdentity&) const = default;
};

enum class PathKind { file, missing, symlinkLoop, folder, notRegular, unreadable };

struct PathFacts {
    PathKind kind = PathKind::missing;
    FileIdentity identity;  // set unless missing, symlinkLoop or unreadable
    uint64_t size = 0;      // of a file
};

// What a name leads to, following symbolic links.
PathFacts inspectPath(const std::string& name);

// True when two names lead to one file. Names of files that do not exist yet are the same when their
// folders are one folder and their last parts are equal (ignoring case on Windows).
bool sameFile(const std::string& a, const std::string& b);

// A name split into the part that names its folder (with its separator) and its last part.
struct SplitName {
    std::string folderPrefix;  // empty for a name in the current folder
    std::string leaf;
    std::string folder() const;  // "." for a name in the current folder
};
SplitName splitName(const std::string& name);

// The full form of a name that may not exist; on Windows "./", "..", "/" for "\" and trailing dots
// resolved as Windows resolves them when the file is made. Natively the name as it is.
std::string fullName(const std::string& name);

// Whether two last parts of names name one entry of a folder (ignoring case on Windows).
bool sameEntryName(const std::string& a, const std::string& b);

// The words of a system error (tools/common/error_words.h): errno natively, a Windows error code on Windows.
std::string systemError(int code);
#if defined(_WIN32)
std::string windowsError(unsigned long code);
std::wstring wideName(const std::string& name);
std::string utf8FromWide(const wchar_t* text, size_t size);
#endif

// fopen with a UTF-8 name.
std::FILE* openFile(const std::string& name, const char* mode);

// The bytes of a whole file of at most `limit` bytes.
Expected<std::string> readFile(const std::string& name, uint64_t limit = UINT64_MAX);

}  // namespace yptool
