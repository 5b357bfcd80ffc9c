#include "tools/common/output_files.h"

#include <random>
#include <set>

#include "tools/common/interrupt.h"
#include "tools/common/processes.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace yptool {
namespace {

#if defined(_WIN32)
// The file's own full name, through every link, without the "\\?\" that the system puts in front.
Expected<std::string> fileFinalName(const std::string& name) {
    const std::wstring wide = wideName(name);
    std::wstring path(32768, L'\0');  // taken before the handle, which nothing may then leave open
    const HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure{windowsError(GetLastError())};
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (length == 0 || length >= path.size()) return Failure{windowsError(error)};
    path.resize(length);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
    return utf8FromWide(path.data(), path.size());
}

// Where the output `name` lands, as a name whose folder can be opened: the file's own name for a file
// (a link followed), the full name for a name of none.
Expected<std::string> landingName(const std::string& name, PathKind kind) {
    return kind == PathKind::file ? fileFinalName(name) : Expected<std::string>(fullName(name));
}

// The folder's name to show: the one the user gave, unless a link led to a file in another folder.
std::string shownFolder(const std::string& name, const std::string& landing) {
    const std::string given = splitName(name).folder(), found = splitName(landing).folder();
    const PathFacts a = inspectPath(given), b = inspectPath(found);
    return a.kind == PathKind::folder && b.kind == PathKind::folder && a.identity != b.identity ? found : given;
}
#else
// The name that `name` leads to through every link, the last one perhaps to nothing.
Expected<std::string> landingName(std::string name, PathKind) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
        std::string target(4096, '\0');
        const ssize_t length = readlink(name.c_str(), target.data(), target.size());
        if (length <= 0 || size_t(length) >= target.size()) return Failure{"cannot read the link " + name};
        target.resize(size_t(length));
        name = target.front() == '/' ? target : splitName(name).folderPrefix + target;
    }
    return Failure{"a loop of symbolic links"};
}

std::string shownFolder(const std::string&, const std::string& landing) { return splitName(landing).folder(); }
#endif

constexpr const char* kTemporaryEnding = ".part";
constexpr const char* kKeptEnding = ".old";

// What every file a run leaves beside an output carries after the output's name: the mark, the run's
// process id, a number and the ending. The mark tells the systems apart, so that a run never takes
// another system's process id for one of its own.
#if defined(_WIN32)
constexpr const char* kRunMark = ".yolta-w";
#else
constexpr const char* kRunMark = ".yolta-";
#endif

std::string besideName(const std::string& leaf, const char* ending) {
    static std::mt19937_64 random{std::random_device{}()};
    return "." + leaf + kRunMark + std::to_string(currentProcessId()) + "-" + std::to_string(random() % 1000000000) + ending;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file that a run left beside an output: the run's process id (0: the name is no such file), and
// for a kept file the output's name.
struct Leftover {
    unsigned long pid = 0;
    bool kept = false;
    std::string leaf;
};

Leftover leftoverOf(const std::string& name) {
    Leftover left;
    left.kept = endsWith(name, kKeptEnding);
    if (name.size() < 2 || name[0] != '.' || (!left.kept && !endsWith(name, kTemporaryEnding))) return {};
    const std::string stem = name.substr(0, name.size() - std::string(left.kept ? kKeptEnding : kTemporaryEnding).size());
    const std::string mark = kRunMark;
    const size_t at = stem.rfind(mark);
    if (at == std::string::npos || at < 2) return {};
    size_t digits = at + mark.size();
    unsigned long pid = 0;
    for (; digits < stem.size() && stem[digits] >= '0' && stem[digits] <= '9' && pid < 100000000; ++digits)
        pid = pid * 10 + unsigned(stem[digits] - '0');
    if (digits == at + mark.size() || digits + 1 >= stem.size() || stem[digits] != '-') return {};
    for (size_t i = digits + 1; i < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return {};
    left.pid = pid;
    left.leaf = stem.substr(1, at - 1);
    return left;
}

// Removes the files that runs no longer alive left in the folder. A kept file whose output is missing
// is put back: its run ended between moving the output aside and renaming the new one into place.
void removeLeftovers(const Folder& folder) {
    for (const std::string& name : folder.names()) {
        const Leftover left = leftoverOf(name);
        if (left.pid == 0 || processAlive(left.pid) || folder.entry(name).kind != EntryKind::file) continue;
        if (left.kept && folder.entry(left.leaf).kind == EntryKind::missing) {
            folder.rename(name, left.leaf);
        } else {
            folder.remove(name);
        }
    }
}

std::string entryWords(EntryKind kind) {
    switch (kind) {
        case EntryKind::link: return "a link";
        case EntryKind::folder: return "a folder";
        case EntryKind::other: return "a device, a FIFO or a socket";
        case EntryKind::unreadable: return "unreadable";
        default: return "something else";
    }
}

// Whether the output's folder name still leads to the folder held since its name was checked.
Expected<void> folderStillHeld(const OutputPlace& place) {
    const PathFacts folder = inspectPath(place.folderName);
    if (folder.kind == PathKind::folder && folder.identity == place.folder.identity()) return {};
    return Failure{place.name + ": cannot write: its folder " + place.folderName + " changed during the run; no output was replaced"};
}

// One output on its way into place.
struct Staged {
    enum class Kept { nothing, secondName, movedAside };  // how the file it replaces is kept meanwhile

    const OutputBytes* output = nullptr;
    std::string temporary;      // the new file under its temporary name, until it is renamed into place
    FileIdentity written;
    std::string kept;           // the name the replaced file is kept under
    Folder::Prepared keptName;  // `kept`, ready to be removed without taking memory
    Kept keptAs = Kept::nothing;
    bool placed = false;
};

// The outputs of one call, put in place together or not at all: unless committed, everything done is
// undone when it ends, on a failure and on an exception alike.
class Replacement {
public:
    explicit Replacement(std::span<const OutputBytes> outputs) {
        for (const OutputBytes& output : outputs)
            if (!output.place->toStandardOutput()) {
                Staged file;
                file.output = &output;
                staged.push_back(std::move(file));
            }
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        try {
            if (!committed) undo();
        } catch (...) {
        }
    }

    Expected<void> writeTemporaries() {
        std::set<std::pair<uint64_t, uint64_t>> cleaned;
        for (const Staged& file : staged)
            if (const Expected<void> same = folderStillHeld(*file.output->place); !same) return same;
        for (Staged& file : staged) {
            const OutputPlace& place = *file.output->place;
            const FileIdentity folder = place.folder.identity();
            if (cleaned.insert({folder.volume, folder.index}).second) removeLeftovers(place.folder);
            file.temporary = besideName(place.leaf, kTemporaryEnding);  // named first, so that undo() finds it
            const Expected<FileIdentity> written = place.folder.writeNew(file.temporary, file.output->bytes);
            if (!written) return Failure{place.name + ": cannot write: " + written.error()};
            file.written = *written;
        }
        return {};
    }

    // Checks the target once more and renames the new file into place, keeping the one it replaces.
    Expected<void> put(Staged& file, std::span<const FileIdentity> guarded) {
        const OutputPlace& place = *file.output->place;
        const std::string cannot = place.name + ": cannot write: ";
        if (const Expected<void> same = folderStillHeld(place); !same) return same;
        const EntryFacts target = place.folder.entry(place.leaf);
        if (target.kind == EntryKind::file) {
            for (const FileIdentity& input : guarded)
                if (target.identity == input)
                    return Failure{cannot + "it changed during the run and is now one of the run's inputs"};
            file.kept = besideName(place.leaf, kKeptEnding);
            file.keptName = place.folder.prepare(file.kept);
            if (place.folder.link(place.leaf, file.kept)) {
                file.keptAs = Staged::Kept::secondName;
            } else if (const Expected<void> moved = place.folder.rename(place.leaf, file.kept); moved) {
                file.keptAs = Staged::Kept::movedAside;
            } else {
                return Failure{cannot + "cannot keep the file it replaces: " + moved.error()};
            }
        } else if (target.kind != EntryKind::missing) {
            return Failure{cannot + "it changed during the run and is now " + entryWords(target.kind)};
        }
        if (const Expected<void> renamed = place.folder.rename(file.temporary, place.leaf); !renamed)
            return Failure{cannot + renamed.error()};
        file.placed = true;
        return {};
    }

    Expected<void> putAll(std::span<const FileIdentity> guarded) {
        for (Staged& file : staged)
            if (const Expected<void> done = put(file, guarded); !done) return done;
        return {};
    }

    // Removes the kept files, taking no memory: the outputs stay.
    void commit() noexcept {
        committed = true;
        for (const Staged& file : staged)
            if (file.keptAs != Staged::Kept::nothing) file.output->place->folder.removeQuietly(file.keptName);
    }

    // Puts every replaced file back and removes the new ones; gives what could not be put back.
    std::string undo() {
        committed = true;
        std::string problems;
        for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
            const Staged& file = *it;
            const OutputPlace& place = *file.output->place;
            if (file.keptAs == Staged::Kept::movedAside || (file.keptAs == Staged::Kept::secondName && file.placed)) {
                if (!place.folder.rename(file.kept, place.leaf))
                    problems += "; the earlier " + place.name + " is kept as " + place.folderName + "/" + file.kept;
            } else if (file.keptAs == Staged::Kept::secondName) {
                place.folder.remove(file.kept);
            } else if (file.placed) {
                const EntryFacts now = place.folder.entry(place.leaf);
                if (now.kind == EntryKind::file && now.identity == file.written) place.folder.remove(place.leaf);
            }
            if (!file.placed && !file.temporary.empty()) place.folder.remove(file.temporary);
        }
        return problems;
    }

private:
    std::vector<Staged> staged;
    bool committed = false;
};

Expected<void> writeToStandardOutput(std::span<const OutputBytes> outputs, std::ostream* standardOutput) {
    for (const OutputBytes& output : outputs) {
        if (!output.place->toStandardOutput()) continue;
        if (standardOutput == nullptr) return Failure{"-: cannot write: no standard output here"};
        standardOutput->write(output.bytes.data(), std::streamsize(output.bytes.size()));
        standardOutput->flush();
        if (!*standardOutput) return Failure{"-: cannot write to standard output"};
    }
    return {};
}

}  // namespace

Expected<OutputPlace> placeOutput(const std::string& name) {
    OutputPlace place;
    place.name = name;
    place.standardOutput = name == "-";
    if (place.standardOutput) return place;
    const PathFacts facts = inspectPath(name);
    place.kind = facts.kind;
    place.identity = facts.identity;
    if (facts.kind != PathKind::file && facts.kind != PathKind::missing) return place;
    const Expected<std::string> landing = landingName(name, facts.kind);
    if (!landing) return Failure{"cannot write: " + landing.error()};
    const SplitName split = splitName(*landing);
    if (split.leaf.empty()) {
        place.kind = PathKind::folder;
        return place;
    }
    place.leaf = split.leaf;
    place.folderName = shownFolder(name, *landing);
    Expected<Folder> folder = Folder::open(split.folder());
    if (!folder) {
        if (inspectPath(split.folder()).kind != PathKind::folder) return Failure{"cannot write: no folder " + place.folderName};
        return Failure{"cannot write: cannot open its folder " + place.folderName + ": " + folder.error()};
    }
    place.folder = std::move(*folder);
    const EntryFacts entry = place.folder.entry(place.leaf);
    const bool agrees = facts.kind == PathKind::file ? entry.kind == EntryKind::file && entry.identity == facts.identity
                                                     : entry.kind == EntryKind::missing;
    if (!agrees) return Failure{"cannot write: cannot tell which file the name leads to"};
    return place;
}

bool samePlace(const OutputPlace& a, const OutputPlace& b) {
    if (a.toStandardOutput() || b.toStandardOutput()) return a.toStandardOutput() && b.toStandardOutput();
    const bool aThere = a.kind != PathKind::missing, bThere = b.kind != PathKind::missing;
    if (aThere || bThere) return aThere && bThere && a.identity == b.identity;
    return a.folder.held() && b.folder.held() && a.folder.identity() == b.folder.identity() && sameEntryName(a.leaf, b.leaf);
}

Expected<void> replaceOutputs(std::span<const OutputBytes> outputs, std::span<const FileIdentity> guarded,
                              std::ostream* standardOutput) {
    Replacement replacement(outputs);
    const auto fail = [&](const std::string& line) -> Expected<void> { return Failure{line + replacement.undo()}; };
    if (const Expected<void> written = replacement.writeTemporaries(); !written) return fail(written.error());
    if (stopAsked()) return fail("stopped");
    if (const Expected<void> placed = replacement.putAll(guarded); !placed) return fail(placed.error());
    if (const Expected<void> printed = writeToStandardOutput(outputs, standardOutput); !printed) return fail(printed.error());
    if (stopAsked()) return fail("stopped");
    replacement.commit();
    return {};
}

Expected<void> writeFilesReplacing(const std::vector<FileToWrite>& files) {
    std::vector<OutputPlace> places;
    places.reserve(files.size());
    for (const FileToWrite& file : files) {
        Expected<OutputPlace> place = placeOutput(file.name == "-" ? "./-" : file.name);  // "-" is a file's name here
        if (!place) return Failure{file.name + ": " + place.error()};
        place->name = file.name;
        switch (place->kind) {
            case PathKind::file:
            case PathKind::missing: break;
            case PathKind::folder: return Failure{file.name + ": cannot write: it is a folder"};
            case PathKind::notRegular: return Failure{file.name + ": cannot write: not a file (a device, a FIFO or a socket)"};
            case PathKind::symlinkLoop: return Failure{file.name + ": cannot write: a loop of symbolic links"};
            case PathKind::unreadable: return Failure{file.name + ": cannot write: cannot be read"};
        }
        places.push_back(std::move(*place));
    }
    std::vector<OutputBytes> outputs;
    for (size_t i = 0; i < files.size(); ++i) outputs.push_back({&places[i], files[i].bytes});
    return replaceOutputs(outputs, {});
}

namespace {

// The folder of `name`, opened to make an entry in, or the line that says why not.
Expected<Folder> folderFor(const std::string& name, const SplitName& split) {
    if (split.leaf.empty()) return Failure{name + ": cannot write: it is a folder"};
    Expected<Folder> folder = Folder::open(split.folder());
    if (folder) return folder;
    if (inspectPath(split.folder()).kind != PathKind::folder) return Failure{name + ": cannot write: no folder " + split.folder()};
    return Failure{name + ": cannot write: cannot open its folder " + split.folder() + ": " + folder.error()};
}

}  // namespace

Expected<void> writeNewFile(const std::string& name, const std::string& bytes) {
    const SplitName split = splitName(name);
    const Expected<Folder> folder = folderFor(name, split);
    if (!folder) return folder.failure();
    if (folder->entry(split.leaf).kind != EntryKind::missing) return Failure{name + ": cannot write: something of that name is there"};
    if (const Expected<FileIdentity> written = folder->writeNew(split.leaf, bytes); !written)
        return Failure{name + ": cannot write: " + written.error()};
    return {};
}

Expected<std::string> writeFileUnderFreeName(const std::string& stem, const std::string& extension, const std::string& bytes) {
    constexpr int kMostNames = 99;
    const std::string first = stem + extension;
    const SplitName split = splitName(first);
    const Expected<Folder> folder = folderFor(first, split);
    if (!folder) return folder.failure();
    const std::string leafStem = split.leaf.substr(0, split.leaf.size() - extension.size());
    for (int n = 1; n <= kMostNames; ++n) {
        const std::string leaf = leafStem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extension;
        if (folder->entry(leaf).kind != EntryKind::missing) continue;
        const Expected<FileIdentity> written = folder->writeNew(leaf, bytes);
        if (written) return split.folderPrefix + leaf;
        if (folder->entry(leaf).kind != EntryKind::missing) continue;  // taken in the meantime
        return Failure{split.folderPrefix + leaf + ": cannot write: " + written.error()};
    }
    return Failure{first + ": cannot write: it and the names up to " + stem + " (" + std::to_string(kMostNames) + ")" + extension +
                   " are all taken"};
}

}  // namespace yptool
