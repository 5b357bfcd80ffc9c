// yolta-selftest: runs the plug-in file's checks against a plug-in file, each group of checks in a child
// process of its own, so that a group that crashes the plug-in is that group's failure and the run goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "tests/plugin_fixture.h"
#include "tools/selftest/check_groups.h"
#include "tools/selftest/child_process.h"
#include "tools/common/plugin_file.h"

namespace {

namespace fs = std::filesystem;
using ypselftest::ChildEnd;

constexpr int kDefaultTimeoutSeconds = 600;

void printUsage(const fs::path& defaultPlugin) {
    std::printf(
        "usage: yolta-selftest [--details] [--timeout SECONDS] [GoogleTest flags] [PATH]\n"
        "Loads the plug-in file PATH as the host does and runs its checks, each group in a process of its own.\n"
        "Prints one line per group, PASS name or FAIL name: what, then N passed, M failed.\n"
        "Exit code 0: all passed; 1: a group failed; 2: the file cannot be loaded or is no plug-in.\n"
        "  PATH               the plug-in file (default: %s)\n"
        "  --details          also write every failed check in full to standard error\n"
        "  --timeout SECONDS  stop a group that runs longer (default %d)\n"
        "  --gtest_filter=... and the other GoogleTest flags choose and steer the checks\n",
        defaultPlugin.string().c_str(), kDefaultTimeoutSeconds);
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "yolta-selftest: %s (--help lists the options)\n", why.c_str());
    return 2;
}

// A file name of its own for one child's output.
std::string resultFileName() {
    static std::random_device entropy;
    static unsigned serial = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return (fs::temp_directory_path() / ("yolta-selftest-" + std::to_string(entropy()) + "-" +
                                         std::to_string(now % 1000000) + "-" + std::to_string(++serial) + ".out"))
        .string();
}

// Runs this program in a child process with `args` and reads back the result line it writes. The
// child's standard error is ours, or dropped if `quiet`.
ypselftest::GroupResult runInChild(const std::string& self, const std::vector<std::string>& args, int timeoutSeconds,
                                   bool quiet = false) {
    const std::string output = resultFileName();
    const std::string errors = quiet ? resultFileName() : std::string();
    const ChildEnd end = ypselftest::runChild(self, args, output, errors, timeoutSeconds);
    ypselftest::GroupResult result;
    const bool reported = end.how == ChildEnd::How::Exited && ypselftest::readResult(output, result);
    std::error_code ignored;
    fs::remove(output, ignored);
    if (quiet) fs::remove(errors, ignored);
    if (reported && result.passed && end.exitCode != 0)
        return {false, "passed its checks, then ended with exit code " + std::to_string(end.exitCode)};
    if (reported) return result;
    switch (end.how) {
        case ChildEnd::How::Crashed:
            return {false, "crashed (" + end.what + ")"};
        case ChildEnd::How::TimedOut:
            return {false, "did not end within " + std::to_string(timeoutSeconds) + " seconds (stopped)"};
        case ChildEnd::How::NotStarted:
            return {false, end.what};
        case ChildEnd::How::Exited:
            break;
    }
    return {false, "crashed (exit code " + std::to_string(end.exitCode) + " before its checks ended)"};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = ypselftest::programFile();
    const fs::path pluginName = fs::path(yphost::PluginLibrary::platformFileName()).filename();
    const fs::path defaultPlugin = self.empty() ? pluginName : fs::path(self).parent_path() / pluginName;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            printUsage(defaultPlugin);
            return 0;
        }
    }

    // GoogleTest takes its own flags out; the child of each group gets them back, less the filter.
    std::vector<std::string> passedOn;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--gtest_", 0) == 0 && arg.rfind("--gtest_filter", 0) != 0) passedOn.push_back(arg);
    }
    testing::InitGoogleTest(&argc, argv);

    bool child = false, probe = false, details = false;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--child") {  // --child and --probe: the processes that this program starts
            child = true;
        } else if (arg == "--probe") {
            probe = true;
        } else if (arg == "--details") {
            details = true;
        } else if (arg == "--timeout") {
            if (i + 1 >= argc) return usageError("--timeout needs a number of seconds");
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || seconds < 1 || seconds > 86400) return usageError("--timeout takes 1 to 86400 seconds");
            timeoutSeconds = static_cast<int>(seconds);
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (!path.empty()) {
            return usageError("one plug-in file at a time");
        } else {
            path = arg;
        }
    }
    if (path.empty()) path = defaultPlugin.string();
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    if (probe) {
        // Loads the file in this process: a loader that crashes on a damaged file takes only this one down.
        const std::string problem = yptool::loadProblem(path);
        ypselftest::writeResult(problem.empty(), problem);
        return 0;
    }
    if (child) {
        // One group's checks in this process; the parent reads the result line from our output.
        ypselftest::endAtOnceOnCrash();
        yptest::setPluginPath(path);
        ypselftest::listenForResult(details);
        ypselftest::writeResult(RUN_ALL_TESTS() != 0);
        return 0;
    }

    // A file that is no plug-in of this system's kind is never loaded, and nothing else runs.
    std::string problem = yptool::fileKindProblem(path);
    if (problem.empty()) {
        ypselftest::GroupResult loaded = runInChild(self, {"--probe", path}, timeoutSeconds, true);
        const std::string unfinished = " before its checks ended";
        if (const size_t at = loaded.what.find(unfinished); at != std::string::npos) loaded.what.erase(at, unfinished.size());
        if (!loaded.passed) problem = loaded.what.rfind("crashed", 0) == 0 ? "loading it " + loaded.what : loaded.what;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "yolta-selftest: %s: %s\n", path.c_str(), problem.c_str());
        return 2;
    }

    const std::vector<ypselftest::CheckGroup> groups = ypselftest::checkGroups(GTEST_FLAG_GET(filter));
    int passed = 0, failed = 0;
    for (const ypselftest::CheckGroup& group : groups) {
        std::string filter;
        for (const std::string& test : group.tests) filter += (filter.empty() ? "" : ":") + test;
        std::vector<std::string> args = {"--child", "--gtest_filter=" + filter};
        args.insert(args.end(), passedOn.begin(), passedOn.end());
        if (details) args.push_back("--details");
        args.push_back(path);

        const ypselftest::GroupResult result = runInChild(self, args, timeoutSeconds);
        if (result.passed) {
            ++passed;
            std::printf("PASS %s\n", group.name.c_str());
        } else {
            ++failed;
            std::printf("FAIL %s: %s\n", group.name.c_str(), result.what.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
