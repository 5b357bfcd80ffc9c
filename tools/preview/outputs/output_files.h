// Writes the preview's output files so that none is ever left half written: each goes to a temporary
// name in its own folder first, and only when all are complete are they renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace yppreview {

struct OutputFile {
    std::filesystem::path path;
    std::string bytes;
};

// On failure no temporary file stays behind, the files already in place are untouched, and error
// holds one line naming the file and the problem.
bool writeOutputs(const std::vector<OutputFile>& files, std::string& error);

}  // namespace yppreview
