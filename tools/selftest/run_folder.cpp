/*
 * Clears a temporary folder of what dead runs left, then makes a new folder there, owned by the
 * RunFolder it returns. The process id written into each name is what a later sweep reads back to
 * ask whether that run still lives. Errors while scanning or deleting do not fail the call.
 */
#include "tools/selftest/run_folder.h"

#include <random>
#include <system_error>

#include "tools/common/files.h"
#include "tools/common/processes.h"

namespace ypselftest {

namespace fs = std::filesystem;

namespace {

// The process id in a run folder's name, or 0 if the name is not one of a run's folder.
unsigned long runOf(const std::string& name) {
    const std::string prefix = RunFolder::kPrefix;
    if (name.rfind(prefix, 0) != 0) return 0;
    unsigned long pid = 0;
    size_t at = prefix.size();
    // The bound stops after nine digits, so pid fits 32 bits; a tenth digit then stands where '-'
    // must be and gives 0. "yolta-selftest-4711-52" gives 4711.
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000; ++at) pid = pid * 10 + (name[at] - '0');
    return at < name.size() && name[at] == '-' ? pid : 0;
}

}  // namespace

yptool::Expected<RunFolder> RunFolder::make() {
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec) return yptool::Failure{"no temporary folder (" + ec.message() + ")"};
    return make(temporary);
}

yptool::Expected<RunFolder> RunFolder::make(const fs::path& temporary) {
    std::error_code ec;
    for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
        const unsigned long pid = runOf(yptool::utf8Name(it->path().filename()));
        std::error_code ignored;
        // A link with a run's name is not a run's folder: never followed.
        if (pid != 0 && it->symlink_status(ignored).type() == fs::file_type::directory && !yptool::processAlive(pid))
            fs::remove_all(it->path(), ignored);
    }
    std::random_device entropy;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path candidate =
            temporary / (kPrefix + std::to_string(yptool::currentProcessId()) + "-" + std::to_string(entropy() % 1000000));
        // A name already taken gives false with ec clear, so the next attempt draws another
        // number.
        if (fs::create_directory(candidate, ec)) return RunFolder(candidate);
    }
    return yptool::Failure{"cannot make a folder in " + yptool::utf8Name(temporary) + (ec ? " (" + ec.message() + ")" : "")};
}

void RunFolder::remove() {
    // Empty after a move or an earlier remove(), so the destructor then deletes nothing.
    if (folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    folder.clear();
}

}  // namespace ypselftest
