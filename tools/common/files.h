// Files named by UTF-8 strings on every system: on Windows through the wide-character interfaces, so
// that any name Windows allows can be opened, written, renamed and compared.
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

// fopen with a UTF-8 name.
std::FILE* openFile(const std::string& name, const char* mode);

// The bytes of a whole file of at most `limit` bytes.
Expected<std::string> readFile(const std::string& name, uint64_t limit = UINT64_MAX);

// Renames `from` to `to`, replacing `to` if it exists.
Expected<void> renameReplacing(const std::string& from, const std::string& to);

struct FileToWrite {
    std::string name;   // UTF-8
    std::string bytes;
};

// Writes each file to a temporary name in its own folder, then renames them all into place. On
// failure no temporary file stays behind, the files already in place are untouched, and the failure
// names the file and the problem. A name that leads to a device or a pipe is refused.
Expected<void> writeFilesReplacing(const std::vector<FileToWrite>& files);

// Writes a file that must not exist yet, never over one that does; on failure nothing of it stays.
Expected<void> writeNewFile(const std::string& name, const std::string& bytes);

// Writes a new file named `stem` + `extension` ("song" and ".html": song.html), or where that name is
// taken the first free one of "song (2).html" to "song (99).html"; never over anything that exists.
// Gives the name written; on failure nothing of the file stays.
Expected<std::string> writeFileUnderFreeName(const std::string& stem, const std::string& extension, const std::string& bytes);

}  // namespace yptool
