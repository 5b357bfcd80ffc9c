// The folder of one run in the system's temporary folder, named after the run's process id: every file
// of the run and of its child processes goes there, and it goes when the run ends. A run that was killed
// leaves its folder behind; the next run removes the folders of runs that are no longer alive.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "tools/common/expected.h"

namespace ypselftest {

class RunFolder {
public:
    // Removes the folders of dead runs and makes this run's one, in the system's temporary folder or in
    // `temporary`.
    static yptool::Expected<RunFolder> make();
    static yptool::Expected<RunFolder> make(const std::filesystem::path& temporary);
    RunFolder(RunFolder&& other) noexcept : folder(std::exchange(other.folder, {})) {}
    RunFolder& operator=(RunFolder&&) = delete;
    ~RunFolder() { remove(); }

    const std::filesystem::path& path() const { return folder; }
    void remove();

    // The name prefix of every run's folder: "yolta-selftest-PID-...".
    static constexpr const char* kPrefix = "yolta-selftest-";

private:
    explicit RunFolder(std::filesystem::path made) : folder(std::move(made)) {}
    std::filesystem::path folder;
};

}  // namespace ypselftest
