// The preview's outputs, one row each. Parsing, the checks of the names and the writing go over this
// table: a new output is one row here and one writer in outputs/.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/common/expected.h"
#include "tools/preview/cli/options.h"
#include "tools/preview/outputs/song_view.h"

namespace yppreview {

struct OutputRow {
    const char* option;               // "--csv"
    std::string Options::*file;       // the member that holds its file name; empty: not written
    std::vector<std::string> endings; // what the file's name may end in, in any case: ".csv"
    const char* what;                 // the output in words: "a CSV file"
    const char* help;                 // for --help
    yptool::Expected<std::string> (*make)(const SongView& view);              // the file's bytes
    std::string (*summary)(const SongView& view, const std::string& bytes);  // for "wrote FILE (summary)"
};

// Every output, in the order they are written.
std::span<const OutputRow> outputRows();

}  // namespace yppreview
