// The results of a run as JUnit XML, the form that CI systems read: one test suite per group, one test
// case per check.
#pragma once

#include <string>
#include <vector>

#include "tools/selftest/check_groups.h"

namespace ypselftest {

struct ReportedGroup {
    std::string name;
    GroupResult result;
};

std::string junitReport(const std::vector<ReportedGroup>& groups, const std::string& pluginPath);

}  // namespace ypselftest
