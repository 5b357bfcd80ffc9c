#include "tools/preview/cli/options.h"

#include <algorithm>
#include <CLI/CLI.hpp>
#include <regex>

#include "tools/common/files.h"
#include "tools/common/version.h"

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
    std::smatch parts;
    if (!std::regex_match(text, parts, std::regex("([0-9]{1,3})-([0-9]{1,3})")))
        return yptool::Failure{"--octaves \"" + oneLine(text) + "\" is not of the form A-B (Octave choices, e.g. 2-6)"};
    first = std::stoi(parts[1]);
    last = std::stoi(parts[2]);
    for (int choice : {first, last})
        if (choice > 11)
            return yptool::Failure{"--octaves " + text + ": choice " + std::to_string(choice) + " is out of range (0 to 11)"};
    if (first > last) return yptool::Failure{"--octaves " + text + ": the first choice is above the last"};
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
    app.add_option("FILE.mid", o.midiFile, "Standard MIDI File to play")->type_name("");
    app.add_option("--module", o.modulePath, "plug-in file to load (default: the one beside this program)")->type_name("PATH");
    int octave = 3;
    std::string octaveRun;
    auto* single = app.add_option("--octave", octave, "Octave choice 0 to 11: notes 12N to 12N+11")->capture_default_str()->type_name("N");
    auto* chain = app.add_option("--octaves", octaveRun, "one chained instance per Octave choice from A to B, e.g. 2-6")
        ->type_name("A-B")
        ->excludes(single);
    app.add_option("--rate", o.sampleRate, "sample rate in Hz")->capture_default_str()->type_name("HZ");
    app.add_option("--block", o.blockSize, "block size in samples")->capture_default_str()->type_name("N");
    app.add_option("--png", o.pngFile, "write a piano-roll picture of the gates")->type_name("FILE");
    app.add_option("--csv", o.csvFile, "write every gate change as sample,key,level (sample,octave,key,level for several windows)")->type_name("FILE");
    app.add_option("--html", o.htmlFile, "write the keyboard page: the keys lit as the song plays")->type_name("FILE");
    app.add_option("--keyboard", o.keyboardFile, "light your own SVG keyboard graphic in the page; without --octave(s), its keys choose the windows")
        ->type_name("FILE.svg");
    app.add_option("--keyboard-template", o.templateFile, "write an SVG keyboard graphic of the windows to start from, and play nothing")
        ->type_name("FILE.svg");
    std::string channelList;
    auto* channels = app.add_option("--channels", channelList, "pass only these MIDI channels to the plug-in, e.g. 1-9,11-16")
        ->type_name("LIST");
    app.add_flag("--verbose", o.verbose, "also report the host calls and each instance's forward check");
    app.add_flag("--advice-only", o.adviceOnly, "print only the advised Octave windows as A-B (none: nothing lights), play nothing");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        request.printOnly = app.help();
        return request;
    } catch (const CLI::CallForVersion& e) {
        request.printOnly = e.what();
        return request;
    } catch (const CLI::ParseError& e) {
        return yptool::Failure{oneLine(e.what())};
    }
    o.firstOctave = o.lastOctave = octave;
    const bool chained = chain->count() > 0;
    o.octavesGiven = chained || single->count() > 0;
    if (!o.templateFile.empty()) {
        for (const auto& [option, name] : o.outputFiles())
            if (!name->empty() && name != &o.templateFile)
                return yptool::Failure{"--keyboard-template writes the template alone; play the song with --keyboard afterwards, not " + std::string(option)};
        if (!o.keyboardFile.empty()) return yptool::Failure{"--keyboard-template and --keyboard do not go together: write the template first"};
        if (o.adviceOnly) return yptool::Failure{"--keyboard-template and --advice-only do not go together"};
    } else if (o.midiFile.empty()) {
        return yptool::Failure{"FILE.mid is required"};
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
    if (!chained && (octave < 0 || octave > 11)) return yptool::Failure{outOfRange("--octave", octave, 0, 11)};
    if (o.sampleRate < 1000 || o.sampleRate > 768000) return yptool::Failure{outOfRange("--rate", o.sampleRate, 1000, 768000)};
    if (o.blockSize < 1 || o.blockSize > 65536) return yptool::Failure{outOfRange("--block", o.blockSize, 1, 65536)};
    return request;
}

yptool::Expected<void> outputClash(const Options& options, const std::string& modulePath) {
    const auto outputs = options.outputFiles();
    for (size_t a = 0; a < outputs.size(); ++a) {
        const auto& [option, name] = outputs[a];
        if (name->empty()) continue;
        const std::string named = std::string(option) + " " + *name;
        if (!options.midiFile.empty() && yptool::sameFile(*name, options.midiFile))
            return yptool::Failure{named + " is the MIDI file; an output never replaces an input"};
        if (yptool::sameFile(*name, modulePath))
            return yptool::Failure{named + " is the plug-in file; an output never replaces an input"};
        if (!options.keyboardFile.empty() && yptool::sameFile(*name, options.keyboardFile))
            return yptool::Failure{named + " is the keyboard graphic; an output never replaces an input"};
        for (size_t b = a + 1; b < outputs.size(); ++b)
            if (!outputs[b].second->empty() && yptool::sameFile(*name, *outputs[b].second))
                return yptool::Failure{std::string(option) + " and " + outputs[b].first + " name the same file"};
    }
    return {};
}

}  // namespace yppreview
