// The preview's command line: yolta-preview [options] FILE.mid
#pragma once

#include <string>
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
    // The output files, each the member of a row of the output table (output_table.h); empty: not written.
    std::string pngFile;
    std::string csvFile;
    std::string htmlFile;
    std::string templateFile;  // --keyboard-template: a keyboard graphic to start from, written instead of a play
    std::string keyboardFile;  // --keyboard: the user's graphic, in place of the page's own keyboard
    bool octavesGiven = false;  // --octave or --octaves given: else a graphic's keys choose the windows
    ChannelFilter channels;  // --channels: in front of the first instance
    bool verbose = false;     // the host calls and each instance's forward check too
};

enum class RunMode {
    play,    // play the song and write the outputs
    advice,  // print only the advised windows, as A-B, and play nothing
    print,   // print `text` (the help or the version), play nothing, exit 0
    keyboardTemplate,  // write the keyboard graphic template alone, play nothing
};

// What a command line that parses asks for.
struct Request {
    RunMode mode = RunMode::play;
    Options options;
    std::string text;  // print: what to print
};

// args: the arguments after the program name. A failure is one line without the program name: a
// command line the preview cannot take. An output's file name may not be empty nor begin with "-"
// (but for "-" itself, standard output), and --advice-only takes no output.
yptool::Expected<Request> parseOptions(const std::vector<std::string>& args);

}  // namespace yppreview
