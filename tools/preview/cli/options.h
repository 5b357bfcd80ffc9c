// The preview's command line: yolta-preview [options] FILE.mid
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/expected.h"
#include "tools/preview/player/channel_filter.h"

namespace yppreview {

struct Options {
    std::string midiFile;
    std::string modulePath;  // empty: the plug-in file beside the program
    int firstOctave = 3;  // the chain's windows: one instance per Octave choice from first to last
    int lastOctave = 3;
    int sampleRate = 48000;
    int blockSize = 256;
    std::string pngFile;  // empty: none written
    std::string csvFile;
    std::string htmlFile;
    std::string templateFile;  // --keyboard-template: a keyboard graphic to start from, written instead of a play
    std::string keyboardFile;  // --keyboard: the user's graphic, in place of the page's own keyboard
    bool octavesGiven = false;  // --octave or --octaves given: else a graphic's keys choose the windows

    // Every output file option and its name (empty: not written), in the order they are written.
    std::vector<std::pair<const char*, const std::string*>> outputFiles() const {
        return {{"--csv", &csvFile}, {"--png", &pngFile}, {"--html", &htmlFile}, {"--keyboard-template", &templateFile}};
    }
    ChannelFilter channels;  // --channels: in front of the first instance
    bool verbose = false;     // the host calls and each instance's forward check too
    bool adviceOnly = false;  // print only the advised windows, as A-B, and play nothing
};

// What a command line that parses asks for: a play with `options`, or only a text on stdout.
struct Request {
    Options options;
    std::optional<std::string> printOnly;  // the help or the version: print it, play nothing, exit 0
};

// args: the arguments after the program name. A failure is one line without the program name: a
// command line the preview cannot take.
yptool::Expected<Request> parseOptions(const std::vector<std::string>& args);

// Fails when an output file is the MIDI file, the plug-in file or another output, judged by the files
// the names lead to (links and other spellings included), with the problem in one line.
yptool::Expected<void> outputClash(const Options& options, const std::string& modulePath);

}  // namespace yppreview
