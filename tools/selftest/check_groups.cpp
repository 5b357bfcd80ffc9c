/*
 * Sorts the registered GoogleTest checks into named groups, writes a test run out as records, and
 * turns those records back into one result per group. On the running side, recordEachCheck
 * installs a listener before the tests start, the listener writes as they go, and recordRunEnd
 * closes with a verdict. On the reading side, groupResult replays the records and weighs them
 * against how the child process ended. The two sides share only the record kinds and their field
 * counts, so a change to one must be made in the other.
 */
#include "tools/selftest/check_groups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "tests/in_words.h"

namespace ypselftest {

namespace {

// Report order and names of the groups, what each checks, and the suites it runs.
struct GroupSuites {
    const char* name;
    const char* description;
    // Must match the GoogleTest suite names exactly; checkGroups gives a suite it can't find here
    // a group of its own.
    std::vector<const char*> suites;
};
const std::vector<GroupSuites>& groupTable() {
    static const std::vector<GroupSuites> table = {
        {"module description", "what the module tells the host about itself: its name, its about text and its version",
         {"ModuleDescription"}},
        {"creation", "the host makes instances of the module, and none of a type it does not offer", {"ModuleCreation"}},
        {"record and dispatcher", "the record the host keeps for an instance, and the module's answers to the host's requests",
         {"Record", "Dispatcher", "Instances"}},
        {"pins", "the fifteen pins as the host sees them: names, kinds, defaults, the Octave choices", {"PinDescriptions", "PinTable"}},
        {"events", "events from the host reach the right place, and events of other kinds change nothing", {"Events"}},
        {"decoder", "MIDI notes turn the twelve outputs on and off, and every message goes on to MIDI Out", {"Decoder"}},
        {"renderer", "each block writes the gate levels into exactly its samples of the twelve outputs", {"Renderer"}},
        {"render order", "outputs whose buffers are shared or overlap get the bytes the host expects", {"RenderOrder"}},
        {"idle timing", "the module tells the host its outputs are steady from the tenth block after a note", {"IdleTiming"}},
        {"separate instances", "instances keep their own gates, notes and idle timing", {"SeparateInstances"}},
        {"long blocks", "blocks of a million samples and more are written whole", {"LongBlocks"}},
        {"threads", "instances on several threads at once keep to themselves", {"Threads"}},
        {"re-entrant host", "a host that calls back into the module from inside a call leaves it working", {"ReentrantHost"}},
        {"record layout", "the records byte by byte, as a 32-bit host reads and writes them", {"Layout"}},
        {"stack alignment", "every entry works on a stack that a 32-bit host leaves 4-byte aligned", {"StackAlignment"}},
        {"version resource", "the file's properties in Windows: its name, version and copyright", {"VersionResource"}},
        {"churn", "100,000 instances made and closed, and the file loaded and unloaded 200 times, leave nothing behind", {"Churn"}},
        {"soak", "millions of generated messages give the host calls and levels of a model of the module", {"Soak"}},
    };
    return table;
}

// Groups whose checks only describe the module: they run even when no instance can be made.
bool describesOnly(const std::string& groupName) { return groupName == "module description" || groupName == "version resource"; }

// Part results carry no test name, so the listener remembers the running test between its start
// and its end and puts that name on each failure or skip.
class RecordingListener : public testing::EmptyTestEventListener {
public:
    RecordingListener(RecordWriter& out, bool details) : out(out), details(details) {}
    void OnTestStart(const testing::TestInfo& info) override {
        running = std::string(info.test_suite_name()) + "." + info.name();
        out.write({"start", running});
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        // The time is in milliseconds; groupResult divides it by 1000.
        out.write({"end", running, std::to_string(info.result()->elapsed_time())});
        // A failure outside a test is then recorded with an empty name, which readers show as
        // "set-up".
        running.clear();
    }
    void OnTestPartResult(const testing::TestPartResult& part) override {
        if (part.skipped()) out.write({"skip", running, part.message()});
        if (!part.failed()) return;
        ++failures;
        out.write({"failure", running, part.summary()});
        if (details) {
            std::fprintf(stderr, "%s, %s:%d:\n%s\n\n", running.empty() ? "set-up" : running.c_str(),
                         projectPath(part.file_name()).c_str(), part.line_number(), part.message());
            // Flushed at once so the text is out even if the next check brings the process down.
            std::fflush(stderr);
        }
    }

    // Counts failed assertions, not failed tests, and includes those outside a test; recordRunEnd
    // only asks whether it is zero.
    unsigned failures = 0;

private:
    RecordWriter& out;
    bool details;
    std::string running;
};
// Set by recordEachCheck and owned by GoogleTest from then on; null means no listener was
// installed, which recordRunEnd counts as a failed run.
RecordingListener* listener = nullptr;

// "what [Check]": a group's failure with the name of the check it came in, as a failed check's line has it.
std::string withCheck(const std::string& what, const std::string& check) {
    return check.empty() ? what : what + " [" + check + "]";
}

}  // namespace

// Anything not named in describesOnly needs an instance, including the groups checkGroups makes
// for suites outside the table.
bool needsInstance(const std::string& groupName) { return !describesOnly(groupName); }

std::vector<std::string> listLines(const std::vector<CheckGroup>& groups, bool checks) {
    std::vector<std::string> lines;
    for (const CheckGroup& group : groups) {
        const size_t count = group.tests.size();
        lines.push_back(group.name + ": " + group.description + " (" + std::to_string(count) + (count == 1 ? " check)" : " checks)"));
        if (checks)
            for (const std::string& test : group.tests) lines.push_back("  " + test);
    }
    return lines;
}

// Strips every leading "./" or ".\", so "././a.cpp" becomes "a.cpp"; rfind from position 0 tests
// the start of the string only.
std::string projectPath(const char* file) {
    std::string path = file != nullptr ? file : "an unknown file";
    while (path.rfind("./", 0) == 0 || path.rfind(".\\", 0) == 0) path.erase(0, 2);
    return path;
}

// Takes full "Suite.Name" names. Duplicates count once, names GoogleTest doesn't know are ignored,
// and an empty selection gives no groups.
std::vector<CheckGroup> checkGroups(const std::vector<std::string>& selected) {
    const std::set<std::string> chosen(selected.begin(), selected.end());
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    std::vector<CheckGroup> groups;
    // Holds indexes, not pointers, because groups may move its elements as it grows.
    std::map<std::string, size_t> groupOfSuite;
    for (const GroupSuites& entry : groupTable()) {
        // Must come before the push_back: the current size is the index this entry is about to
        // get.
        for (const char* suite : entry.suites) groupOfSuite[suite] = groups.size();
        groups.push_back({entry.name, {}, entry.description});
    }
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *tests.GetTestSuite(i);
        auto found = groupOfSuite.find(suite.name());
        // A suite missing from the table still gets a group, after the table's own, so its checks
        // are not lost from the report.
        if (found == groupOfSuite.end()) {
            found = groupOfSuite.emplace(suite.name(), groups.size()).first;
            groups.push_back({suite.name(), {}, "the checks of " + std::string(suite.name())});
        }
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            if (chosen.count(name) != 0) groups[found->second].tests.push_back(name);
        }
    }
    // Groups left without a selected check are dropped; the rest keep their order.
    std::vector<CheckGroup> used;
    for (CheckGroup& group : groups)
        if (!group.tests.empty()) used.push_back(std::move(group));
    return used;
}

void recordSelectedChecks(RecordWriter& out) {
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *tests.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& info = *suite.GetTestInfo(j);
            // should_run() reflects the filter, which GoogleTest applies inside RUN_ALL_TESTS;
            // before that it is false for every test.
            if (info.should_run()) out.write({"check", std::string(suite.name()) + "." + info.name()});
        }
    }
    // Marks the list as complete; selectedChecks passes over it.
    out.write({"listed"});
}

std::vector<std::string> selectedChecks(const std::vector<Record>& records) {
    std::vector<std::string> names;
    for (const Record& record : records)
        if (record.size() == 2 && record[0] == "check") names.push_back(record[1]);
    return names;
}

void recordEachCheck(RecordWriter& out, bool details) {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    // Release hands the printer to the caller, so it has to be deleted here; Append below gives
    // the new listener to GoogleTest in turn.
    delete listeners.Release(listeners.default_result_printer());
    listener = new RecordingListener(out, details);
    listeners.Append(listener);
}

void recordRunEnd(RecordWriter& out, bool runFailed) {
    // This record is the verdict groupResult looks for; a child that exits without it is reported
    // as crashed.
    out.write({"done", runFailed || listener == nullptr || listener->failures != 0 ? "failed" : "passed"});
}

// Gives every check of the group the same reason and zero seconds. groupResult also uses it as its
// starting point, filling in what the records tell.
GroupResult notRun(const CheckGroup& group, GroupResult::State state, const std::string& why) {
    GroupResult result;
    result.state = state;
    result.what = why;
    for (const std::string& name : group.tests) result.checks.push_back({name, CheckResult::State::NotRun, 0, why});
    return result;
}

// Starts from failed and reaches passed only when nothing speaks against it. The reasons rank in
// order: an abnormal ending, the first recorded failure, a verdict other than "passed", a non-zero
// exit code.
GroupResult groupResult(const CheckGroup& group, const std::vector<Record>& records, const ChildEnd& end,
                        int timeoutSeconds) {
    GroupResult result = notRun(group, GroupResult::State::Failed, "");
    // Points into result.checks, which must not grow or shrink from here on.
    std::map<std::string, CheckResult*> byName;
    for (CheckResult& check : result.checks) {
        check.message.clear();
        byName[check.name] = &check;
    }
    // Null for a name outside the group, and for the empty name of a set-up failure.
    const auto checkNamed = [&](const std::string& name) {
        const auto found = byName.find(name);
        return found == byName.end() ? nullptr : found->second;
    };
    // After the loop, running names the check that started but never ended, if there is one.
    std::string running, firstFailure, verdict;
    for (const Record& record : records) {
        const std::string& kind = record[0];
        if (kind == "start" && record.size() == 2) {
            running = record[1];
        } else if (kind == "failure" && record.size() == 3) {
            // The check's own sentence, or GoogleTest's text where it gave none; the check's name after it.
            const std::string where = record[1].empty() ? "set-up" : record[1];
            const std::string sentence = yptest::sentenceOf(record[2]);
            // Only the first failure speaks for the group; later ones can still mark their own
            // checks.
            if (firstFailure.empty()) firstFailure = withCheck(oneLine(sentence.empty() ? record[2] : sentence), where);
            // Keeps the first failure's text when a check fails several times, and lets a failure
            // override an earlier skip.
            if (CheckResult* check = checkNamed(record[1]); check != nullptr && check->state != CheckResult::State::Failed) {
                check->state = CheckResult::State::Failed;
                check->message = record[2];
            }
        } else if (kind == "skip" && record.size() == 3) {
            // A skip never hides a failure already recorded.
            if (CheckResult* check = checkNamed(record[1]); check != nullptr && check->state == CheckResult::State::NotRun) {
                check->state = CheckResult::State::Skipped;
                check->message = record[2];
            }
        } else if (kind == "end" && record.size() == 3) {
            if (CheckResult* check = checkNamed(record[1]); check != nullptr) {
                // Only an untouched check becomes passed; failed and skipped ones keep their state
                // and just gain their time, "1500" giving 1.5 seconds.
                if (check->state == CheckResult::State::NotRun) check->state = CheckResult::State::Passed;
                check->seconds = std::atof(record[2].c_str()) / 1000.0;
            }
            // Without this, a crash between checks would be blamed on the one that had just
            // finished.
            running.clear();
        } else if (kind == "done" && record.size() == 2) {
            verdict = record[1];
        }
    }

    std::string ending;  // how the child ended, when that is the group's failure
    switch (end.how) {
        case ChildEnd::How::Crashed: ending = "crashed (" + end.what + ")"; break;
        case ChildEnd::How::TimedOut:
            ending = timedOutAfter(timeoutSeconds);
            result.timedOut = true;
            break;
        case ChildEnd::How::NotStarted: ending = end.what; break;
        case ChildEnd::How::Interrupted: ending = "stopped"; break;
        case ChildEnd::How::Exited:
            // Exit code 3 with no "done" record gives "crashed (exit code 3 before its checks
            // ended)", and so would exit code 0 with its own number.
            if (verdict.empty()) ending = "crashed (exit code " + std::to_string(end.exitCode) + " before its checks ended)";
            break;
    }
    if (!ending.empty()) {
        result.what = result.timedOut ? ending + " (while " + (running.empty() ? std::string("starting its checks") : "running " + running) + ")"
                                      : withCheck(ending, running);
        // The check that was running takes the blame, even over a failure it had already recorded.
        if (CheckResult* check = checkNamed(running); check != nullptr) {
            check->state = CheckResult::State::Failed;
            check->message = ending;
        }
        // Checks that had finished keep their results; the others say why they were not reached,
        // as in "not run: the group stopped in Churn.X".
        const std::string unreached = "not run: the group " + ending + (running.empty() ? "" : " in " + running);
        for (CheckResult& check : result.checks)
            if (check.state == CheckResult::State::NotRun) check.message = unreached;
    } else if (!firstFailure.empty()) {
        result.what = firstFailure;
    } else if (verdict != "passed") {
        // The verdict can't be empty here, since a normal exit without one has already set ending.
        result.what = "the checks did not pass, with no failure of their own";
    } else if (end.exitCode != 0) {
        // Covers trouble after the verdict, such as during shutdown: the group fails though its
        // checks stay passed.
        result.what = "passed its checks, then ended with exit code " + std::to_string(end.exitCode);
    } else {
        result.state = GroupResult::State::Passed;
    }
    return result;
}

// Turns each run of blanks and line breaks into one space and drops those at both ends, so " a\n\n
// b " becomes "a b".
std::string oneLine(const std::string& text, size_t limit) {
    std::string line;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // Only noted here and written before the next visible character, so a trailing run
            // leaves nothing; an empty line means a leading run, which is dropped.
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    // The dots count towards the limit: with 10, "abcdefghijkl" becomes "abcdefg...". The limit
    // must be at least 3, as the subtraction is unsigned.
    if (line.size() > limit) line = line.substr(0, limit - 3) + "...";
    return line;
}

}  // namespace ypselftest
