/*
 * Checks a program's arguments against the options it registered with CLI11, and reads whole
 * numbers within a range. One pass over the arguments settles each option and its value, counts
 * the options and sets the plain names aside; the rules that need the whole line, such as repeats,
 * exclusions and the number of names, are judged after it. The first problem met ends the check
 * with its message. The app is only read, so its options must be registered before the call, and
 * the actual parsing remains to be done afterwards.
 */
#include "tools/common/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

namespace yptool {
namespace {

// "given twice", "given 3 times"
std::string timesGiven(int count) { return count == 2 ? "given twice" : "given " + std::to_string(count) + " times"; }

// The option named "--name" or "-n", or null. Not CLI11's get_option_no_throw: it allocates inside a
// noexcept function, so that a failed allocation there would end the program.
const CLI::Option* optionNamed(const CLI::App& app, const std::string& name) {
    // CLI11 keeps names without their dashes, long and short ones apart, so "--rate" is sought as
    // "rate" and "-n" as "n". A short option must stand alone: "-n5" is sought as "n5", which is
    // no short name, and is refused.
    const bool isLong = name.rfind("--", 0) == 0;
    const std::string bare = name.substr(isLong ? 2 : 1);
    for (const CLI::Option* option : app.get_options()) {
        const std::vector<std::string>& names = isLong ? option->get_lnames() : option->get_snames();
        if (std::find(names.begin(), names.end(), bare) != names.end()) return option;
    }
    return nullptr;
}

// A flag expects no items, so its maximum is 0.
bool takesValue(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

// A lone "-" counts as a name, not an option. "-5" does look like an option, unless it follows one
// that takes a value.
bool isOptionLike(const std::string& arg) { return arg.size() > 1 && arg[0] == '-' && arg != "--"; }

// What to give an option, as its line of --help has it: "--rate HZ, the sample rate in Hz".
std::string whatItTakes(const CLI::Option& option) {
    const std::string& help = option.get_description();
    const std::string usage = option.get_name() + (option.get_type_name().empty() ? "" : " " + option.get_type_name());
    return help.empty() ? usage : usage + ", " + help;
}

}  // namespace

Expected<void> checkCommandLine(const CLI::App& app, const std::vector<std::string>& args) {
    const std::string program = app.get_name();
    const std::string listsThem = "; " + program + " --help lists the options";
    std::map<const CLI::Option*, int> given;
    std::vector<const CLI::Option*> order;  // the options given, in the order of their first use
    std::vector<std::string> names;        // the arguments that are no option
    bool asksForText = false, optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is swallowed. After it everything is a name, even a second "--" or
        // "--rate".
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOptionLike(arg)) {
            names.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const CLI::Option* option = optionNamed(app, name);
        if (option == nullptr || option->get_positional())
            return Failure{name + " is not an option of " + program + listsThem};
        // The request for text is only remembered here. The loop goes on, so an unknown option
        // after --help is still refused.
        asksForText = asksForText || name == "--help" || name == "-h" || name == "--version";
        // The map orders its keys by address, so the separate list keeps the user's order for the
        // messages below. The first lookup creates a count of 0.
        if (given[option]++ == 0) order.push_back(option);
        if (!takesValue(*option)) {
            if (equals != std::string::npos) return Failure{name + " takes no value: give it alone, without \"=" + arg.substr(equals + 1) + "\""};
            continue;
        }
        if (equals != std::string::npos) continue;
        // A following argument that begins with two dashes means the value was forgotten. One dash
        // is accepted, so that "--shift -5" can give a negative number. The form "--rate=" has
        // passed already, with an empty value.
        if (i + 1 >= args.size() || args[i + 1] == "--" || args[i + 1].rfind("--", 0) == 0)
            return Failure{name + " needs a value after it: " + whatItTakes(*option)};
        ++i;  // its value, whatever it looks like
    }
    // Repeats, exclusions and missing names do not matter when only help or the version is wanted.
    if (asksForText) return {};
    for (const CLI::Option* option : order) {
        // Options with another policy accept repeats, so only those set to throw are refused.
        if (given[option] > 1 && option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw)
            return Failure{option->get_name() + " is " + timesGiven(given[option]) + ": give it once"};
        for (const CLI::Option* other : option->get_excludes())
            if (given.count(other) != 0)
                return Failure{option->get_name() + " and " + other->get_name() + " cannot be given together: give one of them"};
    }
    size_t room = 0;
    const CLI::Option* required = nullptr;
    // Adds up how many names the positional options can hold, and notes the first required one.
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        room += size_t(option->get_items_expected_max());
        if (option->get_required() && required == nullptr) required = option;
    }
    // names[room] is the first name too many: with room for 1 and the names a and b, the message
    // is about b.
    if (names.size() > room)
        return Failure{names[room] + ": " + program + " takes " + (room == 1 ? "one name" : std::to_string(room) + " names") +
                       " of a file, and this is one more (a name with spaces goes in double quotes)"};
    if (names.empty() && required != nullptr)
        return Failure{"no " + required->get_name(true) + " given: " + program + " needs " + required->get_description() + listsThem};
    return {};
}

// The text is checked character by character because strtoll alone would accept "3.5" as 3 and
// skip leading spaces. One sign is allowed when something follows it: "-7" is whole, while "+" and
// the empty text are not.
Expected<int> wholeNumber(const std::string& option, const std::string& text, int low, int high, const std::string& what) {
    const std::string give = "give " + what + ", " + std::to_string(low) + " to " + std::to_string(high);
    const std::string shown = option + " " + (text.empty() ? "\"\"" : text);
    size_t digits = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool whole = digits < text.size();
    for (size_t i = digits; i < text.size(); ++i) whole = whole && text[i] >= '0' && text[i] <= '9';
    if (!whole) return Failure{shown + " is not a whole number: " + give};
    // strtoll sets errno on overflow but does not clear it on success, so an earlier ERANGE would
    // otherwise refuse a good number. Once the value lies within two int bounds, the cast to int
    // cannot change it.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < low || value > high) return Failure{shown + " is out of range: " + give};
    return int(value);
}

}  // namespace yptool
