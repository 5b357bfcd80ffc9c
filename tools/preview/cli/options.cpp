#include "tools/preview/cli/options.h"

#include <algorithm>
#include <CLI/CLI.hpp>

#include "tools/common/version.h"
#include "tools/preview/cli/output_table.h"

namespace yppreview {
namespace {

// CLI11 messages may span lines; the preview reports every problem on one.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string outOfRange(const char* option, int value, int low, int high) {
    return std::string(option) + " " + std::to_string(value) + " is out of range (" + std::to_string(low) + " to " +
           std::to_string(high) + ")";
}

// "A-B": two choices 0 to 11, the first not above the last.
yptool::Expected<void> parseOctaveRun(const std::string& text, int& first, int& last) {
    const std::optional<NumberRun> run = readNumberRun(text);
    if (!run || !run->isRun)
        return yptool::Failure{"--octaves \"" + oneLine(text) + "\" is not of the form A-B (Octave choices, e.g. 2-6)"};
    first = run->first;
    last = run->last;
    for (int choice : {first, last})
        if (choice > 11)
            return yptool::Failure{"--octaves " + text + ": choice " + std::to_string(choice) + " is out of range (0 to 11)"};
    if (first > last) return yptool::Failure{"--octaves " + text + ": the first choice is above the last"};
    return {};
}

// An output's file name: not empty, and not beginning with "-" but for "-" itself, so that an option
// whose name was left out never takes the next word for it.
yptool::Expected<void> checkFileName(const char* option, const std::string& name) {
    if (name.empty()) return yptool::Failure{std::string(option) + " \"\": no file name"};
    if (name[0] == '-' && name != "-")
        return yptool::Failure{std::string(option) + " " + oneLine(name) + ": no file name (one that begins with - would be an option; write ./" +
                               oneLine(name) + " for a file of that name)"};
    return {};
}

}  // namespace

yptool::Expected<Request> parseOptions(const std::vector<std::string>& args) {
    Request request;
    Options& o = request.options;
    CLI::App app{"Plays a MIDI file through the Yolta Pellora plug-in and shows its twelve gate outputs.",
                 "yolta-preview"};
    app.allow_windows_style_options(false);  // a name that begins with / is a path on every system
    app.set_version_flag("--version", yptool::versionLine("yolta-preview"), "print the program's name and version");
    app.add_option("FILE.mid", o.midiFile, "Standard MIDI File to play")->required()->type_name("");
    app.add_option("--module", o.modulePath, "plug-in file to load (default: the one beside this program)")->type_name("PATH");
    int octave = 3;
    std::string octaveRun;
    auto* single = app.add_option("--octave", octave, "Octave choice 0 to 11: notes 12N to 12N+11")->capture_default_str()->type_name("N");
    auto* chain = app.add_option("--octaves", octaveRun, "one chained instance per Octave choice from A to B, e.g. 2-6")
        ->type_name("A-B")
        ->excludes(single);
    app.add_option("--rate", o.sampleRate, "sample rate in Hz")->capture_default_str()->type_name("HZ");
    app.add_option("--block", o.blockSize, "block size in samples")->capture_default_str()->type_name("N");
    std::vector<const CLI::Option*> outputs;
    for (const OutputRow& row : outputRows()) outputs.push_back(app.add_option(row.option, o.*row.file, row.help)->type_name("FILE"));
    std::string channelList;
    auto* channels = app.add_option("--channels", channelList, "pass only these MIDI channels to the plug-in, e.g. 1-9,11-16")
        ->type_name("LIST");
    app.add_flag("--verbose", o.verbose, "also report the host calls and each instance's forward check");
    bool adviceOnly = false;
    app.add_flag("--advice-only", adviceOnly, "print only the advised Octave windows as A-B (none: nothing lights), play nothing");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        request.mode = RunMode::print;
        request.text = app.help();
        return request;
    } catch (const CLI::CallForVersion& e) {
        request.mode = RunMode::print;
        request.text = e.what();
        return request;
    } catch (const CLI::ParseError& e) {
        return yptool::Failure{oneLine(e.what())};
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i]->count() == 0) continue;
        const OutputRow& row = outputRows()[i];
        if (const yptool::Expected<void> name = checkFileName(row.option, o.*row.file); !name) return name.failure();
        if (adviceOnly) return yptool::Failure{std::string("--advice-only writes no file; leave out ") + row.option};
    }
    if (adviceOnly) request.mode = RunMode::advice;
    o.firstOctave = o.lastOctave = octave;
    const bool chained = chain->count() > 0;
    if (chained) {
        const yptool::Expected<void> run = parseOctaveRun(octaveRun, o.firstOctave, o.lastOctave);
        if (!run) return run.failure();
    }
    if (channels->count() > 0) {
        yptool::Expected<ChannelFilter> filter = parseChannelList(channelList);
        if (!filter) return filter.failure();
        o.channels = std::move(*filter);
    }
    if (!chained && (octave < 0 || octave > 11)) return yptool::Failure{outOfRange("--octave", octave, 0, 11)};
    if (o.sampleRate < 1000 || o.sampleRate > 768000) return yptool::Failure{outOfRange("--rate", o.sampleRate, 1000, 768000)};
    if (o.blockSize < 1 || o.blockSize > 65536) return yptool::Failure{outOfRange("--block", o.blockSize, 1, 65536)};
    return request;
}

}  // namespace yppreview
