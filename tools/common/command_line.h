// A command line in the program's own words. Before CLI11 parses the arguments, checkCommandLine finds
// what CLI11 would refuse in its own wording (an option it does not know, one given twice, one without
// its value, a value for a flag, more names than the program takes, a required name missing, two
// options that exclude each other), from the options the program gave CLI11; and the programs read
// their numbers with wholeNumber, which says what to give.
#pragma once

#include <string>
#include <vector>

#include "tools/common/expected.h"

namespace CLI {
class App;
}

namespace yptool {

// `args` as given, after the program's name. Succeeds when CLI11 will take them, or when they ask for
// --help or --version; otherwise one line naming the option or argument and what to do.
Expected<void> checkCommandLine(const CLI::App& app, const std::vector<std::string>& args);

// The whole number that `text` gives for `option`, from `low` to `high`; `what` says what the number
// is ("an Octave choice"). "--octave 3.5 is not a whole number: give an Octave choice, 0 to 11".
Expected<int> wholeNumber(const std::string& option, const std::string& text, int low, int high, const std::string& what);

}  // namespace yptool
