// A command line in the program's own words: what CLI11 would refuse in its wording, found first, and
// whole numbers that say what to give.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"

namespace {

using yptool::checkCommandLine;

// A program with a required file name, a value option, two that exclude each other, and a flag.
struct Program {
    // CLI11 keeps references to `file`, `rate` and `verbose` and writes to them when it parses, so
    // they must live as long as `app`. Three options share `rate` because the tests look at the
    // messages and not at the stored values.
    Program() {
        app.set_version_flag("--version", "program 1.0");
        app.add_option("FILE.mid", file, "the Standard MIDI File to play")->required();
        app.add_option("--rate", rate, "the sample rate in Hz")->type_name("HZ");
        auto* octave = app.add_option("--octave", rate, "Octave choice 0 to 11");
        app.add_option("--octaves", rate, "Octave choices A-B")->excludes(octave);
        app.add_flag("--verbose", verbose, "say more");
    }
    CLI::App app{"A program", "program"};
    std::string file, rate;
    bool verbose = false;
};

// Runs each command line through checkCommandLine and compares its error text, where an empty text
// means it was accepted. Accepted lines are then parsed by CLI11 itself, so the check cannot pass
// something that CLI11 would still refuse in its own words.
TEST(CommandLine, SaysWhatIsWrongWithTheCommandLineInWords) {
    Program program;
    struct Case {
        std::vector<std::string> args;
        std::string line;  // empty: taken
    };
    // Close pairs mark the borders: "-5" after --rate is its value, but "--verbose" there is a
    // known option, so the value counts as absent. After "--" even "--rate" is a file name.
    // Repeats count in both spellings, so "--rate=1", "--rate 2" and "--rate=3" make 3 times.
    // --help and --version excuse a missing or surplus file name.
    const std::vector<Case> cases = {
        {{"song.mid"}, ""},
        {{"song.mid", "--rate", "44100", "--verbose"}, ""},
        {{"--rate=44100", "song.mid"}, ""},
        {{"--rate", "-5", "song.mid"}, ""},  // a value, however it looks; its own check judges it
        {{"--", "--rate"}, ""},
        {{"--help"}, ""},
        {{"--version", "a.mid", "b.mid"}, ""},
        {{"song.mid", "--frobnicate"}, "--frobnicate is not an option of program; program --help lists the options"},
        {{"song.mid", "--frobnicate=3"}, "--frobnicate is not an option of program; program --help lists the options"},
        {{"song.mid", "-x"}, "-x is not an option of program; program --help lists the options"},
        {{"song.mid", "--rate"}, "--rate needs a value after it: --rate HZ, the sample rate in Hz"},
        {{"song.mid", "--rate", "--verbose"}, "--rate needs a value after it: --rate HZ, the sample rate in Hz"},
        {{"song.mid", "--rate", "1", "--rate", "2"}, "--rate is given twice: give it once"},
        {{"--rate=1", "song.mid", "--rate", "2", "--rate=3"}, "--rate is given 3 times: give it once"},
        {{"song.mid", "--verbose=yes"}, "--verbose takes no value: give it alone, without \"=yes\""},
        {{"song.mid", "--octave", "3", "--octaves", "2-4"}, "--octave and --octaves cannot be given together: give one of them"},
        {{"a.mid", "b.mid"},
         "b.mid: program takes one name of a file, and this is one more (a name with spaces goes in double quotes)"},
        {{"--", "a.mid", "--rate"},
         "--rate: program takes one name of a file, and this is one more (a name with spaces goes in double quotes)"},
        {{"--verbose"}, "no FILE.mid given: program needs the Standard MIDI File to play; program --help lists the options"},
        {{}, "no FILE.mid given: program needs the Standard MIDI File to play; program --help lists the options"},
    };
    for (const Case& c : cases) {
        const yptool::Expected<void> checked = checkCommandLine(program.app, c.args);
        EXPECT_EQ(checked.error(), c.line) << testing::PrintToString(c.args);
        // Refused lines end here; only accepted ones go on to CLI11.
        if (!c.line.empty()) continue;
        // What passes the check, CLI11 takes.
        std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());
        // A new Program for each case, so that no values from an earlier parse remain. The
        // arguments were reversed because CLI11's parse of a vector takes them from the back.
        Program fresh;
        // CLI11 reports --help and --version by throwing a Success, which is itself a ParseError,
        // so it has to be caught first or both would count as failures.
        try {
            fresh.app.parse(reversed);
        } catch (const CLI::Success&) {
        } catch (const CLI::ParseError& e) {
            ADD_FAILURE() << testing::PrintToString(c.args) << ": " << e.what();
        }
    }
}

// The range 0 to 11 includes both ends, and each refusal repeats it along with the text as it was
// typed.
TEST(CommandLine, WholeNumbersSayWhatToGive) {
    struct Case {
        std::string text;
        int value;
        std::string line;
    };
    // Leading zeros stay decimal, so "007" is 7. The twenty-digit number fits no int but is still
    // a whole number, so it must be called out of range and not malformed. Empty text is shown as
    // a pair of quotes so that the message has something to point at. The 0 in refused rows is
    // never compared.
    const std::vector<Case> cases = {
        {"3", 3, ""}, {"0", 0, ""}, {"11", 11, ""}, {"+7", 7, ""}, {"007", 7, ""},
        {"12", 0, "--octave 12 is out of range: give an Octave choice, 0 to 11"},
        {"-1", 0, "--octave -1 is out of range: give an Octave choice, 0 to 11"},
        {"3.5", 0, "--octave 3.5 is not a whole number: give an Octave choice, 0 to 11"},
        {"three", 0, "--octave three is not a whole number: give an Octave choice, 0 to 11"},
        {"", 0, "--octave \"\" is not a whole number: give an Octave choice, 0 to 11"},
        {"-", 0, "--octave - is not a whole number: give an Octave choice, 0 to 11"},
        {"99999999999999999999", 0, "--octave 99999999999999999999 is out of range: give an Octave choice, 0 to 11"},
    };
    for (const Case& c : cases) {
        const yptool::Expected<int> number = yptool::wholeNumber("--octave", c.text, 0, 11, "an Octave choice");
        EXPECT_EQ(number.error(), c.line) << c.text;
        // EXPECT_EQ lets the test go on after a mismatch, so `number` is tested again before its
        // value is read.
        if (c.line.empty() && number) {
            EXPECT_EQ(*number, c.value) << c.text;
        }
    }
}

}  // namespace
