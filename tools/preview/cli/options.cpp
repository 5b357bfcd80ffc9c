#include "tools/preview/cli/options.h"

#include <algorithm>
#include <CLI/CLI.hpp>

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

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    CLI::App app{"Plays a MIDI file through the Yolta Pellora plug-in and shows its twelve gate outputs.",
                 "yolta-preview"};
    app.add_option("FILE.mid", o.midiFile, "Standard MIDI File to play")->required()->type_name("");
    app.add_option("--module", o.modulePath, "plug-in file to load (default: the one beside this program)")->type_name("PATH");
    app.add_option("--octave", o.octave, "Octave choice 0 to 11: notes 12N to 12N+11")->capture_default_str()->type_name("N");
    app.add_option("--rate", o.sampleRate, "sample rate in Hz")->capture_default_str()->type_name("HZ");
    app.add_option("--block", o.blockSize, "block size in samples")->capture_default_str()->type_name("N");
    app.add_option("--png", o.pngFile, "write a piano-roll picture of the gates")->type_name("FILE");
    app.add_option("--csv", o.csvFile, "write every gate change as sample,key,level")->type_name("FILE");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parsed.text = app.help();
        return parsed;
    } catch (const CLI::ParseError& e) {
        parsed.exitCode = 2;
        parsed.text = oneLine(e.what());
        return parsed;
    }
    parsed.exitCode = 2;
    if (o.octave < 0 || o.octave > 11)
        parsed.text = outOfRange("--octave", o.octave, 0, 11);
    else if (o.sampleRate < 1000 || o.sampleRate > 768000)
        parsed.text = outOfRange("--rate", o.sampleRate, 1000, 768000);
    else if (o.blockSize < 1 || o.blockSize > 65536)
        parsed.text = outOfRange("--block", o.blockSize, 1, 65536);
    else if (!o.pngFile.empty() && o.pngFile == o.csvFile)
        parsed.text = "--png and --csv name the same file";
    else {
        parsed.exitCode = 0;
        parsed.run = true;
    }
    return parsed;
}

}  // namespace yppreview
