// The plug-in file's checks, as yolta-selftest reports them: GoogleTest suites gathered into groups a
// user can name, one child process per group, which records each check's start, failures and end.
#pragma once

#include <string>
#include <vector>

#include "tools/selftest/child_process.h"
#include "tools/selftest/records.h"

namespace ypselftest {

struct CheckGroup {
    std::string name;                // as printed: "PASS name"
    std::vector<std::string> tests;  // full GoogleTest names, "Suite.Test"
    std::string description;         // what the group checks, in one line a user understands
};

// The registered checks named in `selected`, in groups, in report order. A suite that no group names
// becomes a group of its own, named after it.
std::vector<CheckGroup> checkGroups(const std::vector<std::string>& selected);

// What --list prints: each group with its description and its count of checks, and with `checks` the
// checks' names under it.
std::vector<std::string> listLines(const std::vector<CheckGroup>& groups, bool checks);

// Whether the group's checks make instances of the module (all groups but those that only describe it).
bool needsInstance(const std::string& groupName);

// In a child, after RUN_ALL_TESTS under --gtest_list_tests: a "check" record for each check that
// GoogleTest's filter selected.
void recordSelectedChecks(RecordWriter& out);
// The names of the checks in those records.
std::vector<std::string> selectedChecks(const std::vector<Record>& records);

// In a child: puts in place of GoogleTest's printer a listener that records each check's start, each
// failure and its end; if `details`, it also writes every failure in full to standard error.
void recordEachCheck(RecordWriter& out, bool details);
// In that child, after the run.
void recordRunEnd(RecordWriter& out, bool runFailed);

struct CheckResult {
    enum class State { Passed, Failed, Skipped, NotRun };
    std::string name;
    State state = State::NotRun;
    double seconds = 0;
    std::string message;  // Failed: the first failure; Skipped, NotRun: why, if known
};

struct GroupResult {
    enum class State { Passed, Failed, Skipped };
    State state = State::Skipped;
    std::string what;  // Failed, Skipped: why, one line
    double seconds = 0;
    std::vector<CheckResult> checks;  // the group's checks, in order
    bool timedOut = false;            // stopped by the timeout
};

// In the parent: a group's result from the records that its child left and how the child ended.
GroupResult groupResult(const CheckGroup& group, const std::vector<Record>& records, const ChildEnd& end,
                        int timeoutSeconds);
// A group that is not run, each check of it marked so.
GroupResult notRun(const CheckGroup& group, GroupResult::State state, const std::string& why);

// A source file's path as --details prints it: relative to the project ("tests/decoder_test.cpp").
std::string projectPath(const char* file);

// `text` on one line, at most `limit` characters.
std::string oneLine(const std::string& text, size_t limit = 300);

}  // namespace ypselftest
