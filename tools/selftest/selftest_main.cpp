// yolta-selftest: runs the plug-in file's checks against a plug-in file, each group of checks in a child
// process of its own, so that a group that crashes the plug-in is that group's failure and the run goes on.
// The children are this program again; each tells the parent what it did through a results file in the
// run's own temporary folder.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"
#include "tools/common/command_line.h"
#include "tools/common/console.h"
#include "tools/common/files.h"
#include "tools/common/output_files.h"
#include "tools/common/interrupt.h"
#include "tools/common/plugin_file.h"
#include "tools/common/processes.h"
#include "host/unicode.h"
#include "tools/common/version.h"
#include "tools/selftest/check_groups.h"
#include "tools/selftest/child_process.h"
#include "tools/selftest/environment.h"
#include "tools/selftest/junit_report.h"
#include "tools/selftest/probe.h"
#include "tools/selftest/records.h"
#include "tools/selftest/run_folder.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace ypselftest;

constexpr int kDefaultTimeoutSeconds = 60;

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

struct Options {
    std::string path;
    bool details = false;
    bool list = false;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::string junit;
    // The processes that this program starts: --child MODE --results FILE --parent PID.
    std::string child;
    std::string results;
    unsigned long parent = 0;
    std::vector<std::string> gtestFlags;  // as given, for the children
};

// A command line the program cannot take, in one line.
std::string usageLine(const std::string& why) { return why + "; yolta-selftest --help lists the options"; }

// A problem that ends the run: one line and exit code 2.
int stopWith(const std::string& line) {
    yptool::consoleErr() << "yolta-selftest: " << line << "\n";
    return 2;
}

int usageError(const std::string& why) { return stopWith(usageLine(why)); }

int fileError(const std::string& file, const std::string& why) { return stopWith(file + ": " + why); }

// What one child process left: its records, how it ended and how long it took.
struct ChildRun {
    std::vector<Record> records;
    ChildEnd end;
    double seconds = 0;
};

class Parent {
public:
    Parent(const Options& options, const std::string& self, const fs::path& folder)
        : options(options), self(self), folder(folder) {}

    // `mode` with `args`; the child's standard error is ours unless `quiet`.
    ChildRun run(const std::string& mode, std::vector<std::string> args, bool quiet) {
        const std::string results = yptool::utf8Name(folder / (mode + "-" + std::to_string(++children) + ".records"));
        args.insert(args.begin(), {"--child", mode, "--results", results, "--parent", std::to_string(yptool::currentProcessId())});
        const auto start = std::chrono::steady_clock::now();
        ChildRun done;
        done.end = runChild(self, args, kNullDevice, quiet ? kNullDevice : "", options.timeoutSeconds);
        done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done.records = readRecords(results);
        std::error_code ignored;
        fs::remove(yptool::pathFromUtf8(results), ignored);
        return done;
    }

    // GoogleTest's flags for a child, less those named here.
    std::vector<std::string> gtestFlagsWithout(std::initializer_list<const char*> left) const {
        std::vector<std::string> kept;
        for (const std::string& flag : options.gtestFlags) {
            bool keep = true;
            for (const char* name : left) keep = keep && flag.rfind(name, 0) != 0;
            if (keep) kept.push_back(flag);
        }
        return kept;
    }

    // The checks that GoogleTest's filter selects, as a child of the same program lists them.
    yptool::Expected<std::vector<CheckGroup>> listChecks() {
        const ChildRun listed = run("list", gtestFlagsWithout({"--gtest_output", "--gtest_list_tests"}), true);
        if (!listed.records.empty() && listed.records.back()[0] == "unknown" && listed.records.back().size() == 2)
            return yptool::Failure{usageLine(listed.records.back()[1] + " is no GoogleTest flag that the checks know")};
        if (listed.records.empty() || listed.records.back()[0] != "listed")
            return yptool::Failure{"cannot list the checks: " + (listed.end.how == ChildEnd::How::NotStarted
                                                                      ? listed.end.what
                                                                      : std::string("the listing process ended early"))};
        return checkGroups(selectedChecks(listed.records));
    }

private:
    const Options& options;
    std::string self;
    fs::path folder;
    unsigned children = 0;
};

void printGroup(const std::string& name, const GroupResult& result) {
    char time[32];
    std::snprintf(time, sizeof time, " (%.2f s)", result.seconds);
    std::ostream& out = yptool::consoleOut();
    switch (result.state) {
        case GroupResult::State::Passed: out << "PASS " << name << time << "\n"; break;
        case GroupResult::State::Failed: out << "FAIL " << name << ": " << result.what << time << "\n"; break;
        case GroupResult::State::Skipped: out << "SKIP " << name << ": " << result.what << "\n"; break;
    }
    out.flush();
}

// One child process's work. GoogleTest has taken its flags; `unknownFlag` is the first it did not know.
int childMain(const Options& options, const std::string& unknownFlag) {
    endWithParent(options.parent);
    RecordWriter out;
    if (!out.open(options.results)) return 3;
    if (options.child == "list") {
        if (!unknownFlag.empty()) {
            out.write({"unknown", unknownFlag});
            return 0;
        }
        GTEST_FLAG_SET(list_tests, true);  // GoogleTest applies its filter, lists (to nowhere) and runs nothing
        if (RUN_ALL_TESTS() != 0) return 1;
        recordSelectedChecks(out);
        return 0;
    }
    endAtOnceOnCrash();
    if (options.child == "probe") {
        runProbe(options.path, out);
        return 0;
    }
    yptest::setPluginPath(options.path);
    recordEachCheck(out, options.details);
    recordRunEnd(out, RUN_ALL_TESTS() != 0);
    return 0;
}

// The GoogleTest filter as given, for a line that says it chose nothing.
std::string filterFlag(const Options& options) {
    for (const std::string& flag : options.gtestFlags)
        if (flag.rfind("--gtest_filter", 0) == 0) return flag;
    return "no filter";
}

int parentMain(const Options& options, const std::string& self) {
    yptool::stopOnInterrupt();
    adoptOrphans();
    const auto stopped = [] {
        yptool::consoleErr() << "yolta-selftest: stopped\n";
        return 130;
    };

    const yptool::Expected<RunFolder> folder = RunFolder::make();
    if (!folder) return stopWith("cannot make the run's folder: " + folder.error());
    Parent parent(options, self, folder->path());
    yptool::Expected<std::vector<CheckGroup>> listed = parent.listChecks();
    if (!listed) return yptool::stopAsked() ? stopped() : stopWith(listed.error());
    std::vector<CheckGroup> groups = std::move(*listed);
    if (groups.empty())
        return stopWith(filterFlag(options) + " matches no check: yolta-selftest --list --details names every check");
    if (options.list) {
        for (const std::string& line : listLines(groups, options.details)) yptool::consoleOut() << line << "\n";
        yptool::consoleOut().flush();
        return 0;
    }

    // A file that is no plug-in of this system's kind is never loaded, and nothing else runs.
    if (const yptool::Expected<void> kind = yptool::checkPluginFileKind(options.path); !kind)
        return fileError(options.path, kind.error());
    if (!options.junit.empty()) {
        if (yptool::sameFile(options.junit, options.path))
            return fileError(options.junit, "that is the plug-in file: give the report a file of its own");
        if (yptool::inspectPath(options.junit).kind == yptool::PathKind::folder)
            return fileError(options.junit, "a folder: give the report a file's name, such as report.xml");
        const fs::path folderOfReport = yptool::pathFromUtf8(options.junit).parent_path();
        if (!folderOfReport.empty() && yptool::inspectPath(yptool::utf8Name(folderOfReport)).kind != yptool::PathKind::folder)
            return fileError(options.junit, "no such folder: give the report a name in a folder that is there");
    }

    // What the checks need beside the plug-in file: when it is missing, the machine is to blame, not the plug-in.
    if (const yptool::Expected<void> room = checkEnvironment(folder->path(), yptool::inspectPath(options.path).size); !room)
        return stopWith(room.error());

    // The children's temporary files, such as the churn group's copy of the plug-in file, go there too.
#if defined(_WIN32)
    SetEnvironmentVariableW(L"TMP", folder->path().c_str());
    SetEnvironmentVariableW(L"TEMP", folder->path().c_str());
#else
    setenv("TMPDIR", folder->path().c_str(), 1);
#endif
    const ChildRun probed = parent.run("probe", {options.path}, true);
    if (yptool::stopAsked()) return stopped();
    ProbeVerdict probe = probeVerdict(probed.records, probed.end, options.timeoutSeconds);
    if (probe.reached == ProbeVerdict::Reached::Nothing) return fileError(options.path, probe.problem);

    // The group whose checks the probe's failure belongs to is reported failed by it, selected or not.
    std::string probeGroup;
    if (probe.reached != ProbeVerdict::Reached::Instance) {
        probeGroup = probe.reached == ProbeVerdict::Reached::Loaded ? "module description" : "creation";
        bool listed = false;
        for (const CheckGroup& group : groups) listed = listed || group.name == probeGroup;
        if (!listed) groups.insert(groups.begin(), {probeGroup, {}, {}});
    }

    std::vector<ReportedGroup> reported;
    std::string timedOut = probe.timedOut ? probeGroup : "";  // the group stopped by the timeout: nothing more runs
    int passed = 0, failed = 0, skipped = 0;
    for (const CheckGroup& group : groups) {
        GroupResult result;
        if (group.name == probeGroup) {
            result = notRun(group, GroupResult::State::Failed, probe.problem);
            result.seconds = probed.seconds;
        } else if (!timedOut.empty()) {
            result = notRun(group, GroupResult::State::Skipped, "not run: " + timedOut + " timed out");
        } else if (probe.reached == ProbeVerdict::Reached::Loaded ||
                   (probe.reached == ProbeVerdict::Reached::Described && needsInstance(group.name))) {
            result = notRun(group, GroupResult::State::Skipped, "not run: " + probeGroup + " failed");
        } else {
            std::string filter;
            for (const std::string& test : group.tests) filter += (filter.empty() ? "" : ":") + test;
            std::vector<std::string> args = parent.gtestFlagsWithout({"--gtest_filter", "--gtest_list_tests"});
            args.push_back("--gtest_filter=" + filter);
            if (options.details) args.push_back("--details");
            args.push_back(options.path);
            const ChildRun ran = parent.run("run", args, false);
            if (yptool::stopAsked()) return stopped();
            result = groupResult(group, ran.records, ran.end, options.timeoutSeconds);
            result.seconds = ran.seconds;
            if (result.timedOut) timedOut = group.name;
        }
        printGroup(group.name, result);
        passed += result.state == GroupResult::State::Passed;
        failed += result.state == GroupResult::State::Failed;
        skipped += result.state == GroupResult::State::Skipped;
        reported.push_back({group.name, std::move(result)});
    }
    yptool::consoleOut() << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
    yptool::consoleOut().flush();
    if (!options.junit.empty()) {
        const yptool::Expected<void> written = yptool::writeFilesReplacing({{options.junit, junitReport(reported, options.path)}});
        if (!written) return stopWith(written.error());
    }
    return failed == 0 && skipped == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = yptool::programFile();
    const std::string defaultPlugin = yptool::pluginFileBesideProgram();

    // GoogleTest's flags go to GoogleTest (and on to the children); the rest, and all after "--", to CLI11.
    Options options;
    std::vector<std::string> arguments = yptool::commandLineArguments(argc, argv);
    std::vector<char*> gtestArgs = {argv[0]};
    std::vector<std::string> ours;
    bool optionsEnded = false;
    for (std::string& arg : arguments) {
        if (!optionsEnded && arg.rfind("--gtest_", 0) == 0) {
            gtestArgs.push_back(arg.data());
            options.gtestFlags.push_back(arg);
        } else {
            optionsEnded = optionsEnded || arg == "--";
            ours.push_back(arg);
        }
    }

    CLI::App app{"Loads the plug-in file PATH as the host does and runs its checks, each group in a process of its own.\n"
                 "Prints one line per group, PASS name, FAIL name: what, or SKIP name: why, each with the group's\n"
                 "time, then N passed, M failed, K skipped.",
                 "yolta-selftest"};
    app.allow_windows_style_options(false);  // "/x" is a path on every system
    app.footer("  --gtest_filter=... and the other GoogleTest flags choose and steer the checks.\n"
               "Exit code 0: all passed; 1: a group failed or was not run; 2: the file cannot be loaded or is no\n"
               "plug-in, the command line is wrong or chooses no check, or the machine lacks what the checks need\n"
               "(file handles, memory, room in files, a temporary folder); 130: stopped.");
    app.add_option("PATH", options.path, "the plug-in file (default: " + defaultPlugin + ")")->type_name("");
    app.add_flag("--details", options.details, "also write every failed check in full to standard error (with --list: name every check)");
    // Read as text and judged by wholeNumber, so that a bad one is named in this program's words.
    std::string timeout = std::to_string(options.timeoutSeconds);
    app.add_option("--timeout", timeout, "a number of seconds, 1 to 86400: stop a group that runs longer; a plug-in that hangs ends the run")
        ->capture_default_str()
        ->type_name("SECONDS");
    app.add_flag("--list", options.list, "print the groups and what each checks, and run nothing");
    app.add_option("--junit", options.junit, "a file to write the results to as JUnit XML, as well")->type_name("FILE");
    app.set_version_flag("--version", yptool::versionLine("yolta-selftest"), "print the program's name and version");
    app.add_option("--child", options.child)->group("")->check(CLI::IsMember({"list", "probe", "run"}));
    app.add_option("--results", options.results)->group("");
    app.add_option("--parent", options.parent)->group("");
    if (const yptool::Expected<void> checked = yptool::checkCommandLine(app, ours); !checked) return stopWith(checked.error());
    try {
        std::reverse(ours.begin(), ours.end());  // CLI11 takes a vector in reverse order
        app.parse(ours);
    } catch (const CLI::CallForHelp&) {
        yptool::consoleOut() << app.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        yptool::consoleOut() << version.what();
        return 0;
    } catch (const CLI::ParseError& e) {  // what checkCommandLine did not foresee
        std::string line = e.what();
        std::replace(line.begin(), line.end(), '\n', ' ');
        return usageError("the command line cannot be read: " + line);
    }
    const yptool::Expected<int> seconds = yptool::wholeNumber("--timeout", timeout, 1, 86400, "a number of seconds");
    if (!seconds) return stopWith(seconds.error());
    options.timeoutSeconds = *seconds;
    if (options.path.empty()) options.path = defaultPlugin;
    // The children take GoogleTest's flags; the parent only lists the checks in GoogleTest's words if asked.
    const bool gtestList = std::find(options.gtestFlags.begin(), options.gtestFlags.end(), "--gtest_list_tests") !=
                           options.gtestFlags.end();
    for (const std::string& flag : options.gtestFlags)
        if (options.child.empty() && flag.rfind("--gtest_output", 0) == 0)
            return stopWith("--gtest_output would hold the last group's checks only: give --junit FILE, which holds them all");
    if (options.child.empty() && !gtestList) {
        yptool::failWritesBeyondFileSizeLimit();
        try {
            return parentMain(options, self);
        } catch (const std::bad_alloc&) {
            return stopWith("out of memory");
        }
    }
    int gtestCount = static_cast<int>(gtestArgs.size());
    gtestArgs.push_back(nullptr);  // GoogleTest moves argv[argc] too as it takes its flags out
    testing::InitGoogleTest(&gtestCount, gtestArgs.data());
    if (options.child.empty()) return RUN_ALL_TESTS();
    return childMain(options, gtestCount > 1 ? gtestArgs[1] : "");
}
