/*
 * Writes a batch of files in two passes. The first checks each target's folder and writes the
 * bytes under a temporary name; the second renames the temporaries in list order. The temporaries
 * list runs parallel to the files list, so index i means the same output in both. A failure in
 * either pass deletes the temporaries that remain.
 */
#include "tools/preview/outputs/output_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace yppreview {
namespace {

namespace fs = std::filesystem;

// The name stays in the target's own folder so that the rename need not cross file systems:
// roll.png may become .roll.png.48213.part.
fs::path temporaryBeside(const fs::path& target) {
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path name = "." + target.filename().string() + "." + std::to_string(random() % 1000000000) + ".part";
    return target.parent_path() / name;
}

void removeAll(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

}  // namespace

bool writeOutputs(const std::vector<OutputFile>& files, std::string& error) {
    std::vector<fs::path> temporaries;
    for (const OutputFile& file : files) {
        const fs::path folder = file.path.parent_path().empty() ? fs::path(".") : file.path.parent_path();
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            error = file.path.string() + ": cannot write: no folder " + folder.string();
            removeAll(temporaries);
            return false;
        }
        if (fs::is_directory(file.path, ec)) {
            error = file.path.string() + ": cannot write: it is a folder";
            removeAll(temporaries);
            return false;
        }
        const fs::path temporary = temporaryBeside(file.path);
        temporaries.push_back(temporary);
        // Cleared so that the message can't quote a stale error from an earlier call.
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(file.bytes.data(), std::streamsize(file.bytes.size()));
        // Closing flushes the buffer, so a full disk shows here, before any rename.
        if (out) out.close();
        if (!out) {
            const int why = errno;
            error = file.path.string() + ": cannot write" + (why != 0 ? std::string(": ") + std::strerror(why) : "");
            removeAll(temporaries);
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        fs::rename(temporaries[i], files[i].path, ec);
        if (ec) {
            error = files[i].path.string() + ": cannot write: " + ec.message();
            // Entries before i already bear their final names.
            removeAll({temporaries.begin() + std::ptrdiff_t(i), temporaries.end()});
            return false;
        }
    }
    return true;
}

}  // namespace yppreview
