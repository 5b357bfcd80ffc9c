// The plug-in file's checks, as yolta-selftest reports them: GoogleTest suites gathered into groups a
// user can name, one child process per group, one result line per group.
#pragma once

#include <string>
#include <vector>

namespace ypselftest {

struct CheckGroup {
    std::string name;                // as printed: "PASS name"
    std::vector<std::string> tests;  // full GoogleTest names, "Suite.Test"
};

// The registered checks that the GoogleTest filter lets through, in groups, in report order. A suite
// that no group names becomes a group of its own, named after it.
std::vector<CheckGroup> checkGroups(const std::string& filter);

// Whether a full test name passes a GoogleTest filter ("POSITIVE[-NEGATIVE]", ':'-separated globs).
bool filterAccepts(const std::string& filter, const std::string& testName);

// In the child: records the first failure of the checks that run and, if `details`, writes every
// failure in full to standard error. Installed in place of GoogleTest's own printer.
void listenForResult(bool details);
// In the child, after the run: the one result line that the parent reads back.
void writeResult(bool runFailed);
void writeResult(bool passed, const std::string& what);

struct GroupResult {
    bool passed = false;
    std::string what;  // why not
};
// In the parent: the result line found in a child's standard output, if it wrote one.
bool readResult(const std::string& outputFile, GroupResult& result);

// `text` on one line, at most `limit` characters.
std::string oneLine(const std::string& text, size_t limit = 300);

}  // namespace ypselftest
