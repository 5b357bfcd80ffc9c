// A library of the plug-in's kind that exports neither getModuleProperties nor makeModule.
#include "tools/selftest/tests/test_library.h"

YP_TEST_EXPORT int describeNothing(int index) { return index; }
