/*
 * Parses the command line with CLI11 but judges the values itself. parseOptions registers the
 * options, among them one for each row of the output table, has yptool::checkCommandLine look at
 * the arguments, and then parses; help and version leave early as text to print. What follows
 * checks file names, picks the run mode and turns the octave, channel, rate and block texts into
 * Options. The first problem met ends the parse, so the order of the checks decides which one is
 * reported.
 */
#include "tools/preview/cli/options.h"

#include <algorithm>
#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/common/version.h"
#include "tools/preview/cli/output_table.h"

namespace yppreview {
namespace {

// CLI11 messages may span lines; the preview reports every problem on one.
std::string oneLine(std::string text) {
    // Newlines become spaces before the trimming, so a message that ends in a newline keeps no
    // blank at its end.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "A-B": two choices 0 to 11, the first not above the last.
yptool::Expected<void> parseOctaveRun(const std::string& text, int& first, int& last) {
    // A text that reads as a number but not as a run is refused as well, since --octaves needs
    // both ends.
    const std::optional<NumberRun> run = readNumberRun(text);
    if (!run || !run->isRun)
        return yptool::Failure{"--octaves \"" + oneLine(text) + "\" is not of the form A-B: give the first and the last Octave choice, "
                               "such as 2-6"};
    // Both ends are stored before they are judged, so after a failure they may be out of range;
    // parseOptions then returns the failure and drops the request.
    first = run->first;
    last = run->last;
    for (int choice : {first, last})
        if (choice > 11)
            return yptool::Failure{"--octaves " + text + ": choice " + std::to_string(choice) +
                                   " is out of range: give Octave choices 0 to 11, such as 2-6"};
    // "6-2" is refused with the hint "2-6", while "3-3" passes and gives a run of one instance.
    if (first > last)
        return yptool::Failure{"--octaves " + text + ": the first choice is above the last: give the lower one first, as " +
                               std::to_string(last) + "-" + std::to_string(first)};
    return {};
}

// An output's file name (or the graphic's): not empty, and not beginning with "-" but for "-" itself, so
// that an option whose name was left out never takes the next word for it.
yptool::Expected<void> checkFileName(const char* option, const std::string& name) {
    if (name.empty()) return yptool::Failure{std::string(option) + " \"\": no file name: give the name of the file to write"};
    if (name[0] == '-' && name != "-")
        return yptool::Failure{std::string(option) + " " + oneLine(name) + ": no file name (one that begins with - would be an option; write ./" +
                               oneLine(name) + " for a file of that name)"};
    return {};
}

}  // namespace

yptool::Expected<Request> parseOptions(const std::vector<std::string>& args) {
    Request request;
    // CLI11 keeps references to these members and writes to them during the parse, so the request
    // must stay in place until app.parse has returned.
    Options& o = request.options;
    CLI::App app{"Plays a MIDI file through the Yolta Pellora plug-in and shows its twelve gate outputs.",
                 "yolta-preview"};
    app.allow_windows_style_options(false);  // a name that begins with / is a path on every system
    app.set_version_flag("--version", yptool::versionLine("yolta-preview"), "print the program's name and version");
    app.add_option("FILE.mid", o.midiFile, "the Standard MIDI File (.mid or .rmi) to play")->type_name("");
    app.add_option("--module", o.modulePath, "plug-in file to load (default: the one beside this program)")->type_name("PATH");
    // Numbers are read as text and judged here, so that a bad one is named in this program's words.
    std::string octave = "3", rate = std::to_string(o.sampleRate), block = std::to_string(o.blockSize);
    std::string octaveRun;
    auto* single = app.add_option("--octave", octave, "an Octave choice 0 to 11: notes 12N to 12N+11")->capture_default_str()->type_name("N");
    // Both options decide firstOctave and lastOctave, so CLI11 is told to refuse them together.
    auto* chain = app.add_option("--octaves", octaveRun, "one chained instance per Octave choice from A to B, e.g. 2-6")
        ->type_name("A-B")
        ->excludes(single);
    app.add_option("--rate", rate, "the sample rate in Hz, 1000 to 768000")->capture_default_str()->type_name("HZ");
    app.add_option("--block", block, "the block size in samples, 1 to 65536")->capture_default_str()->type_name("N");
    // outputs[i] belongs to outputRows()[i]; the loop after the parse relies on this shared index.
    std::vector<const CLI::Option*> outputs;
    for (const OutputRow& row : outputRows()) outputs.push_back(app.add_option(row.option, o.*row.file, row.help)->type_name("FILE"));
    app.add_option("--keyboard", o.keyboardFile, "light your own SVG keyboard graphic in the page; without --octave(s), its keys choose the windows")
        ->type_name("FILE.svg");
    std::string channelList;
    auto* channels = app.add_option("--channels", channelList, "pass only these MIDI channels to the plug-in, e.g. 1-9,11-16")
        ->type_name("LIST");
    app.add_flag("--verbose", o.verbose, "also report the host calls and each instance's forward check");
    bool adviceOnly = false;
    app.add_flag("--advice-only", adviceOnly, "print only the advised Octave windows as A-B (none: nothing lights), play nothing");

    // This runs ahead of CLI11's parse, so what it finds is reported in its own words and not in
    // the library's.
    if (const yptool::Expected<void> checked = yptool::checkCommandLine(app, args); !checked) return checked.failure();
    // CLI11's vector overload of parse takes the arguments from the back, so they are handed over
    // in reverse.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // CLI11 signals help and version by exceptions that derive from ParseError, so their
        // handlers must stand before the general one.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        request.mode = RunMode::print;
        request.text = app.help();
        return request;
    } catch (const CLI::CallForVersion& e) {
        request.mode = RunMode::print;
        request.text = e.what();
        return request;
    } catch (const CLI::ParseError& e) {  // what checkCommandLine did not foresee
        return yptool::Failure{"the command line cannot be read: " + oneLine(e.what()) + "; yolta-preview --help lists the options"};
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        // The count tells an output that was not asked for, which is skipped, from one given with
        // an empty name, which checkFileName refuses.
        if (outputs[i]->count() == 0) continue;
        const OutputRow& row = outputRows()[i];
        if (const yptool::Expected<void> name = checkFileName(row.option, o.*row.file); !name) return name.failure();
        if (adviceOnly) return yptool::Failure{std::string("--advice-only writes no file; leave out ") + row.option};
    }
    // An output named beside --advice-only has failed above, the template included, so the
    // template branch below cannot overwrite this mode.
    if (adviceOnly) request.mode = RunMode::advice;
    const bool chained = chain->count() > 0;
    // With --octaves the default text of --octave is not read; the run is parsed further down,
    // after the file names.
    if (!chained) {
        const yptool::Expected<int> choice = yptool::wholeNumber("--octave", octave, 0, 11, "an Octave choice");
        if (!choice) return choice.failure();
        o.firstOctave = o.lastOctave = *choice;
    }
    // Counting the options tells "--octave 3" from the default 3, which the values alone could
    // not.
    o.octavesGiven = chained || single->count() > 0;
    if (!o.keyboardFile.empty())
        if (const yptool::Expected<void> name = checkFileName("--keyboard", o.keyboardFile); !name) return name.failure();
    // The template is the one run that needs no song; the branch below asks for one in every other
    // case, --advice-only included.
    if (!o.templateFile.empty()) {
        // Pointers to members compare equal only for the same member, so the template's own row is
        // passed over while --csv, --png or --html beside it is refused.
        for (const OutputRow& row : outputRows())
            if (!(o.*row.file).empty() && row.file != &Options::templateFile)
                return yptool::Failure{"--keyboard-template writes the template alone; play the song with --keyboard afterwards, not " + std::string(row.option)};
        if (!o.keyboardFile.empty()) return yptool::Failure{"--keyboard-template and --keyboard do not go together: write the template first"};
        request.mode = RunMode::keyboardTemplate;
    } else if (o.midiFile.empty()) {
        return yptool::Failure{"no FILE.mid given: yolta-preview needs the Standard MIDI File (.mid or .rmi) to play; yolta-preview "
                               "--help lists the options"};
    }
    if (chained) {
        const yptool::Expected<void> run = parseOctaveRun(octaveRun, o.firstOctave, o.lastOctave);
        if (!run) return run.failure();
    }
    if (channels->count() > 0) {
        yptool::Expected<ChannelFilter> filter = parseChannelList(channelList);
        if (!filter) return filter.failure();
        o.channels = std::move(*filter);
    }
    const yptool::Expected<int> sampleRate = yptool::wholeNumber("--rate", rate, 1000, 768000, "a sample rate in Hz");
    if (!sampleRate) return sampleRate.failure();
    const yptool::Expected<int> blockSize = yptool::wholeNumber("--block", block, 1, 65536, "a block size in samples");
    if (!blockSize) return blockSize.failure();
    o.sampleRate = *sampleRate;
    o.blockSize = *blockSize;
    return request;
}

}  // namespace yppreview
