#include "tools/selftest/check_groups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace ypselftest {

namespace {

// Report order and names of the groups; each lists the suites it runs.
struct GroupSuites {
    const char* name;
    std::vector<const char*> suites;
};
const std::vector<GroupSuites>& groupTable() {
    static const std::vector<GroupSuites> table = {
        {"module description", {"ModuleDescription"}},
        {"creation", {"ModuleCreation"}},
        {"record and dispatcher", {"Record", "Dispatcher", "Instances"}},
        {"pins", {"PinDescriptions", "PinTable"}},
        {"events", {"Events"}},
        {"decoder", {"Decoder"}},
        {"renderer", {"Renderer"}},
        {"render order", {"RenderOrder"}},
        {"idle timing", {"IdleTiming"}},
        {"separate instances", {"SeparateInstances"}},
        {"long blocks", {"LongBlocks"}},
        {"threads", {"Threads"}},
        {"re-entrant host", {"ReentrantHost"}},
        {"record layout", {"Layout"}},
        {"stack alignment", {"StackAlignment"}},
        {"version resource", {"VersionResource"}},
        {"churn", {"Churn"}},
        {"soak", {"Soak"}},
    };
    return table;
}

constexpr const char* kResultMark = "yolta-selftest-result ";

bool globMatches(const char* pattern, const char* end, const char* text) {
    if (pattern == end) return *text == '\0';
    if (*pattern == '*') return globMatches(pattern + 1, end, text) || (*text != '\0' && globMatches(pattern, end, text + 1));
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && globMatches(pattern + 1, end, text + 1);
}

bool anyGlobMatches(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    for (;;) {
        const size_t stop = patterns.find(':', start);
        const size_t end = stop == std::string::npos ? patterns.size() : stop;
        if (globMatches(patterns.data() + start, patterns.data() + end, name.c_str())) return true;
        if (stop == std::string::npos) return false;
        start = stop + 1;
    }
}

std::string firstFailure;
unsigned failures = 0;

class ResultListener : public testing::EmptyTestEventListener {
public:
    explicit ResultListener(bool details) : details(details) {}
    void OnTestStart(const testing::TestInfo& info) override {
        running = std::string(info.test_suite_name()) + "." + info.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { running.clear(); }
    void OnTestPartResult(const testing::TestPartResult& part) override {
        if (!part.failed()) return;
        ++failures;
        const std::string where = running.empty() ? std::string("set-up") : running;
        if (firstFailure.empty()) firstFailure = where + ": " + oneLine(part.summary());
        if (details) {
            std::fprintf(stderr, "%s, %s:%d:\n%s\n\n", where.c_str(), part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
            std::fflush(stderr);
        }
    }

private:
    bool details;
    std::string running;
};

}  // namespace

bool filterAccepts(const std::string& filter, const std::string& testName) {
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    return anyGlobMatches(positive.empty() ? "*" : positive, testName) &&
           (negative.empty() || !anyGlobMatches(negative, testName));
}

std::vector<CheckGroup> checkGroups(const std::string& filter) {
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    std::vector<CheckGroup> groups;
    std::map<std::string, size_t> groupOfSuite;
    for (const GroupSuites& entry : groupTable()) {
        for (const char* suite : entry.suites) groupOfSuite[suite] = groups.size();
        groups.push_back({entry.name, {}});
    }
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *tests.GetTestSuite(i);
        auto found = groupOfSuite.find(suite.name());
        if (found == groupOfSuite.end()) {
            found = groupOfSuite.emplace(suite.name(), groups.size()).first;
            groups.push_back({suite.name(), {}});
        }
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            if (name.find("DISABLED_") == std::string::npos && filterAccepts(filter, name))
                groups[found->second].tests.push_back(name);
        }
    }
    std::vector<CheckGroup> used;
    for (CheckGroup& group : groups)
        if (!group.tests.empty()) used.push_back(std::move(group));
    return used;
}

void listenForResult(bool details) {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new ResultListener(details));
}

void writeResult(bool runFailed) {
    if (failures == 0 && runFailed) firstFailure = "the checks did not pass, with no failure of their own";
    writeResult(failures == 0 && !runFailed, firstFailure);
}

void writeResult(bool passed, const std::string& what) {
    std::printf("\n%s%s%s\n", kResultMark, passed ? "PASS" : "FAIL ", passed ? "" : oneLine(what).c_str());
    std::fflush(stdout);
}

bool readResult(const std::string& outputFile, GroupResult& result) {
    std::ifstream output(outputFile, std::ios::binary);
    std::string line;
    const std::string mark = kResultMark;
    while (std::getline(output, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(mark, 0) != 0) continue;
        const std::string verdict = line.substr(mark.size());
        result.passed = verdict == "PASS";
        result.what = result.passed ? std::string() : verdict.substr(verdict.find(' ') + 1);
        return true;
    }
    return false;
}

std::string oneLine(const std::string& text, size_t limit) {
    std::string line;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    if (line.size() > limit) line = line.substr(0, limit - 3) + "...";
    return line;
}

}  // namespace ypselftest
