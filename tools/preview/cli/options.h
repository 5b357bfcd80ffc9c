// The preview's command line: yolta-preview [options] FILE.mid
#pragma once

#include <string>
#include <utility>
#include <vector>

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

    // Every output file option and its name (empty: not written), in the order they are written.
    std::vector<std::pair<const char*, const std::string*>> outputFiles() const {
        return {{"--csv", &csvFile}, {"--png", &pngFile}, {"--html", &htmlFile}};
    }
    ChannelFilter channels;  // --channels: in front of the first instance
    bool verbose = false;     // the host calls and each instance's forward check too
    bool adviceOnly = false;  // print only the advised windows, as A-B, and play nothing
};

struct ParsedOptions {
    Options options;
    bool run = false;     // false: stop with exitCode, after printing `text`
    int exitCode = 0;
    std::string text;     // help for stdout, or one error line (without the program name) for stderr
};

// args: the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// Empty when no output file is the MIDI file, the plug-in file or another output, judged by the files
// the names lead to (links and other spellings included); otherwise the problem, in one line.
std::string outputClash(const Options& options, const std::string& modulePath);

}  // namespace yppreview
