/*
 * Builds the whole report as one string in memory and leaves writing it to the caller. Each
 * group's result is reduced to counts of tests, failures and skipped checks, and these fill the
 * attributes of its suite and, summed, those of the root element. Names, messages and the path
 * pass through the escaping helper on their way into the markup. A group that failed with no check
 * begun gets one extra test case, and the counting and the writing ask the same helper about it,
 * so the numbers match the elements.
 */
#include "tools/selftest/junit_report.h"

#include <cstdio>

namespace ypselftest {

namespace {

// Text as XML attribute or element content; control characters that XML 1.0 cannot hold become spaces.
std::string xml(const std::string& text) {
    // Works byte by byte. The cast to unsigned keeps the bytes of a multi-byte UTF-8 character,
    // which are negative where char is signed, from being taken for control characters. Line ends
    // and tabs become character references because an XML parser turns raw ones inside an
    // attribute into spaces.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

struct Counts {
    size_t tests = 0, failures = 0, skipped = 0;
};

// A group that failed before any of its checks began (its first look at the module, or a crash as its
// process started) has one test case of its own that carries the failure.
bool failedBeforeItsChecks(const GroupResult& result) {
    // A failed group whose list of checks is empty also gets past the loop and counts as failed
    // before its checks.
    if (result.state != GroupResult::State::Failed) return false;
    for (const CheckResult& check : result.checks)
        if (check.state != CheckResult::State::NotRun) return false;
    return true;
}

Counts countsOf(const GroupResult& result) {
    Counts counts;
    counts.tests = result.checks.size();
    for (const CheckResult& check : result.checks) {
        counts.failures += check.state == CheckResult::State::Failed;
        // A check that never ran counts as skipped, as JUnit has no state of its own for it here.
        counts.skipped += check.state == CheckResult::State::Skipped || check.state == CheckResult::State::NotRun;
    }
    // The extra test case: a failed group of three checks, none of them run, gives 4 tests, 1
    // failure and 3 skipped.
    if (failedBeforeItsChecks(result)) ++counts.tests, ++counts.failures;
    return counts;
}

}  // namespace

std::string junitReport(const std::vector<ReportedGroup>& groups, const std::string& pluginPath) {
    // The totals need a pass of their own, since the root element that carries them is written
    // before any suite.
    Counts all;
    double time = 0;
    for (const ReportedGroup& group : groups) {
        const Counts counts = countsOf(group.result);
        all.tests += counts.tests, all.failures += counts.failures, all.skipped += counts.skipped;
        time += group.result.seconds;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"yolta-selftest\" tests=\"" + std::to_string(all.tests) + "\" failures=\"" +
           std::to_string(all.failures) + "\" errors=\"0\" skipped=\"" + std::to_string(all.skipped) + "\" time=\"" +
           seconds(time) + "\">\n";
    for (const ReportedGroup& group : groups) {
        const Counts counts = countsOf(group.result);
        out += "  <testsuite name=\"" + xml(group.name) + "\" tests=\"" + std::to_string(counts.tests) + "\" failures=\"" +
               std::to_string(counts.failures) + "\" errors=\"0\" skipped=\"" + std::to_string(counts.skipped) +
               "\" time=\"" + seconds(group.result.seconds) + "\">\n";
        out += "    <properties><property name=\"plug-in file\" value=\"" + xml(pluginPath) + "\"/></properties>\n";
        if (failedBeforeItsChecks(group.result))
            out += "    <testcase name=\"" + xml(group.name) + "\" classname=\"" + xml(group.name) + "\" time=\"" +
                   seconds(group.result.seconds) + "\">\n      <failure message=\"" + xml(group.result.what) +
                   "\"/>\n    </testcase>\n";
        for (const CheckResult& check : group.result.checks) {
            // Splits at the first dot: "Suite.Check" gives the name "Check" and the class "Suite".
            // Without a dot, find returns npos, npos + 1 wraps to 0, and both become the whole
            // name.
            const size_t dot = check.name.find('.');
            out += "    <testcase name=\"" + xml(check.name.substr(dot + 1)) + "\" classname=\"" +
                   xml(check.name.substr(0, dot)) + "\" time=\"" + seconds(check.seconds) + "\"";
            switch (check.state) {
                // The element closes itself here, so continue goes on to the next check, past the
                // closing tag below.
                case CheckResult::State::Passed: out += "/>\n"; continue;
                case CheckResult::State::Failed:
                    out += ">\n      <failure message=\"" + xml(oneLine(check.message)) + "\">" + xml(check.message) + "</failure>\n";
                    break;
                case CheckResult::State::Skipped:
                case CheckResult::State::NotRun:
                    out += ">\n      <skipped message=\"" + xml(oneLine(check.message)) + "\"/>\n";
                    break;
            }
            out += "    </testcase>\n";
        }
        out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
}

}  // namespace ypselftest
