// The programs' output files: where each one goes, found once when its name is checked, and how they
// are written: whole, to a temporary name in their folder, then put in place together or not at all.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/common/expected.h"
#include "tools/common/file_handles.h"
#include "tools/common/files.h"

namespace yptool {

// Where an output goes. A link is followed to the file it names (a link to nothing to the name it
// gives), and the folder that holds that file is opened and held from then on, so that the output is
// written there whatever the folder's name leads to later.
struct OutputPlace {
    std::string name;        // as given; "-" for standard output
    std::string folderName;  // the folder of the file the name leads to
    std::string leaf;        // that file's entry in the folder
    PathKind kind = PathKind::missing;  // what the name leads to
    FileIdentity identity;   // of the file there, unless missing
    Folder folder;           // held for a file or a name of none; nothing for a folder, a device or "-"
    bool standardOutput = false;  // "-": the bytes go to standard output

    bool toStandardOutput() const { return standardOutput; }
};

// The place of the output `name`. Fails (one line, "cannot write: ...") only when there is no folder to
// write it in; a name that leads to a folder or to something other than a file is placed with that kind
// and no folder, for the caller to refuse.
Expected<OutputPlace> placeOutput(const std::string& name);

// Whether two places are one file: by identity, or for files not there yet by folder and name.
bool samePlace(const OutputPlace& a, const OutputPlace& b);

struct OutputBytes {
    const OutputPlace* place;
    std::string bytes;
};

// Writes every output whole to a temporary name beside it (".LEAF.yolta-PID-N.part"), after removing
// what runs no longer alive left in that folder. Then, in order, checks each target once more just
// before it replaces it (its folder still the one held, the target none of `guarded` and nothing but a
// file), keeps the file it replaces under a second name, and renames it into place; last the bytes of
// "-" go to `standardOutput`. On any failure, or when a stop was asked for (yptool::stopAsked), every
// replaced file is put back and no temporary file stays: the failure is one line, "stopped" for a stop.
Expected<void> replaceOutputs(std::span<const OutputBytes> outputs, std::span<const FileIdentity> guarded,
                              std::ostream* standardOutput = nullptr);

// Writes files as replaceOutputs does, each name placed and required to lead to a file or to none.
struct FileToWrite {
    std::string name;  // UTF-8
    std::string bytes;
};
Expected<void> writeFilesReplacing(const std::vector<FileToWrite>& files);

// Writes a file that must not exist yet, never over anything there; on failure nothing of it stays.
Expected<void> writeNewFile(const std::string& name, const std::string& bytes);

// Writes a new file named `stem` + `extension` ("song" and ".html": song.html), or where that name is
// taken the first free one of "song (2).html" to "song (99).html"; never over anything there. Gives
// the name written; on failure nothing of the file stays.
Expected<std::string> writeFileUnderFreeName(const std::string& stem, const std::string& extension, const std::string& bytes);

}  // namespace yptool
