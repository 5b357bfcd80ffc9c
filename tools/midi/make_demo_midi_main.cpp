// yp_make_demo_midi [--minutes N | --song band|ballad] OUTPUT.mid: writes the demo song, with --minutes
// the long song of N minutes, with --song one of the message-dense songs. Exit code 0, 1 when the file
// cannot be written, 2 for a bad command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <new>
#include <string>

#include "tools/common/command_line.h"
#include "tools/common/console.h"
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/common/output_files.h"
#include "tools/common/version.h"
#include "tools/midi/make_demo_midi.h"

namespace {

// Works in stages that each return on failure: parse the arguments, check the minutes, build the
// whole song in memory, and only then write it, so a bad command line never reaches the output
// file.
int run(int argc, char** argv) {
    std::ostream& out = yptool::consoleOut();
    std::ostream& err = yptool::consoleErr();
    std::string output, minutes;  // --minutes read as text and judged by wholeNumber
    std::string busy;
    // The keys must match the names given to IsMember below, since the chosen name is looked up
    // here with at(), which throws on a missing key.
    const std::map<std::string, ypmidi::BusySong> busySongs{{"band", ypmidi::BusySong::band}, {"ballad", ypmidi::BusySong::ballad}};
    CLI::App app{"Writes the demo song of Yolta Pellora's preview as a Standard MIDI File.", "yp_make_demo_midi"};
    app.allow_windows_style_options(false);  // a name that begins with / is a path on every system
    app.set_version_flag("--version", yptool::versionLine("yp_make_demo_midi"), "print the program's name and version");
    app.add_option("OUTPUT.mid", output, "the name of the MIDI file to write")->required()->type_name("");
    // The app owns the option; the pointer is kept for the exclusion and for count() below.
    auto* longSong = app.add_option("--minutes", minutes, "a number of minutes, 1 to 120: write the long song of that length instead")
        ->type_name("N");
    app.add_option("--song", busy, "write a song as dense in messages as real ones instead: band or ballad")
        ->type_name("NAME")
        ->check(CLI::IsMember({"band", "ballad"}))
        ->excludes(longSong);
    std::vector<std::string> args = yptool::commandLineArguments(argc, argv);
    if (const yptool::Expected<void> checked = yptool::checkCommandLine(app, args); !checked) {
        err << "yp_make_demo_midi: " << checked.error() << "\n";
        return 2;
    }
    // CLI11 takes a vector of arguments last one first: --minutes 5 a.mid has to arrive as a.mid,
    // 5, --minutes.
    std::reverse(args.begin(), args.end());
    try {
        // Help and version requests also arrive as exceptions derived from ParseError, so their
        // handlers must come before the general one or they would end with code 2.
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << std::flush;
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << std::flush;
        return 0;
    } catch (const CLI::ParseError& e) {  // what checkCommandLine did not foresee
        // Line breaks in the library's text become spaces, which keeps the report on one line.
        std::string line = e.what();
        std::replace(line.begin(), line.end(), '\n', ' ');
        err << "yp_make_demo_midi: the command line cannot be read: " << line << "; yp_make_demo_midi --help lists the options\n";
        return 2;
    }
    // 0 stands for no --minutes, which is unambiguous because accepted values start at 1.
    int length = 0;
    // Asks whether the option was given, not whether its text is empty, so an empty value is still
    // judged by wholeNumber.
    if (longSong->count() > 0) {
        const yptool::Expected<int> read = yptool::wholeNumber("--minutes", minutes, 1, 120, "a number of minutes");
        if (!read) {
            err << "yp_make_demo_midi: " << read.error() << "\n";
            return 2;
        }
        length = *read;
    }
    // At most one of the first two conditions holds, because --song excludes --minutes; with
    // neither, the demo song is written.
    const std::vector<uint8_t> song = !busy.empty() ? ypmidi::busySongMidiBytes(busySongs.at(busy))
                                      : length > 0  ? ypmidi::longSongMidiBytes(length)
                                                    : ypmidi::demoMidiBytes();
    if (const yptool::Expected<void> written = yptool::writeFilesReplacing({{output, std::string(song.begin(), song.end())}});
        !written) {
        err << "yp_make_demo_midi: " << written.error() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    yptool::failWritesBeyondFileSizeLimit();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        yptool::consoleErr() << "yp_make_demo_midi: out of memory\n";
        return 1;
    }
}
