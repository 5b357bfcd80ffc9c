// The preview run as main() starts it: what it writes and prints for small files made with the MIDI
// writer, and how it refuses bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_writer.h"
#include "tools/preview/analysis/octave_advice.h"
#include "tools/preview/outputs/note_names.h"
#include "tools/preview/outputs/piano_roll.h"
#include "tools/preview/player/channel_filter.h"
#include "tools/preview/tests/preview_test_support.h"

namespace yppreviewtest {
namespace {

using ypmidi::SmfBuilder;

// 480 ticks per quarter note at the default tempo: one tick is 50 samples at 48 kHz. Key C (36) is
// held over [0.5 s, 1 s), E (40) over [0.75 s, 1.25 s); 52 is outside Octave 3 but is E in Octave 4;
// B (47) is struck for a single tick at 1.5 s; a program change and a text event go along.
std::vector<uint8_t> smallSong() {
    // Delta times add up along the track: C goes on at tick 480 and off at 960, E and 52 go on at
    // 720 and off at 1200, B goes on at 1440 and off at 1441, and the track ends at 1920. With 960
    // ticks a second that is 2.000 s. At 50 samples a tick the clocks are 24000, 36000, 48000,
    // 60000, 72000 and 72050, which the expected CSV rows below repeat. Moving an event changes
    // those rows, the counts in the report and the byte offsets that the tests of damaged and cut
    // files use.
    SmfBuilder song(0, 480);
    song.addTrack()
        .text(0, 0x03, "small")
        .programChange(0, 0, 5)
        .noteOn(480, 0, 36, 100)
        .noteOn(240, 0, 40, 90)
        .noteOn(0, 0, 52, 90)
        .noteOff(240, 0, 36)
        .noteOff(240, 0, 40)
        .noteOff(0, 0, 52)
        .noteOn(240, 0, 47, 80)
        .noteOff(1, 0, 47)
        .endOfTrack(479);
    return song.bytes();
}

// Gives back the path so that a call can stand directly in an argument list. The write is checked
// with EXPECT because gtest's ASSERT macros return without a value, which a function that returns
// a string does not allow. Calling it twice for one folder writes the same bytes to the same name.
std::string writeSmallSong(const ScratchFolder& folder) {
    const std::string path = folder.file("small.mid");
    EXPECT_TRUE(ypmidi::writeBytes(path, smallSong()));
    return path;
}

// The rows every single-window CSV opens with: the level of each of the twelve keys at sample 0,
// in key order. They are all 0 because the songs compared through this helper strike nothing at
// sample 0; a song that did would need a 1 in its key's row.
std::string initialRows() {
    std::string rows;
    for (int k = 0; k < 12; ++k) rows += "0," + std::to_string(k) + ",0\n";
    return rows;
}

// Runs without --octave, --rate or --block, so the rows also pin the defaults: Octave 3, where key
// = note - 36, and 48000 Hz. Note 52 falls outside that window and must leave no row, though it
// starts and ends together with E.
TEST(PreviewRun, WritesTheGateChangesAsCsv) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    const RunResult run = runPreview({midi, "--csv", folder.file("gates.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readText(folder.file("gates.csv")),
              "sample,key,level\n" + initialRows() + "24000,0,1\n36000,4,1\n48000,0,0\n60000,4,0\n72000,11,1\n72050,11,0\n");
    // The folder must hold the input and the requested CSV and nothing else, so a temporary file
    // left behind by the writer would fail here.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"small.mid", "gates.csv"}));
}

// Looks for each text anywhere in the output, so order is not checked unless one text spans
// several lines. Callers put a newline at both ends of a text to demand a whole line, and leave
// one off where the rest of the line varies, such as a measured time. Each missing text is
// reported with the full output, and the search goes on to the next.
void expectLines(const std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
}

TEST(PreviewRun, ReportsTheSongTheWindowKeysAndTheChecksInWords) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    const RunResult run = runPreview({midi, "--block", "128"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The counts follow from the song: four note-ons, four note-offs and one program change make 9
    // channel messages, and note 52 is the one note-on outside 36 to 47. B is held for one tick,
    // 50 samples, which is 50 / 48000 = 0.00104 s and prints as 0.001.
    expectLines(run.out, {"song: " + midi + ", 2.000 s, 4 note-ons from note 36 (C2) to note 52 (E3), 9 channel messages\n",
                          "\nchannels used: 1 (4 note-ons)\n", "\nplug-in: " + yptest::pluginPath() + "\n",
                          "\nplayed: Octave 3, one instance, at 48000 Hz in blocks of 128 samples, for ",
                          "\nOctave 3: notes 36-47 (C2 to B2), 3 of the 4 note-ons\nkey  note  times lit  held (s)\n",
                          "\nC    C2            1     0.500\n", "\nC#   C#2           0     0.000\n",
                          "\nE    E2            1     0.500\n", "\nB    B2            1     0.001\n",
                          "\noutside Octave 3: 1 of the 4 note-ons (none below note 36, 1 above note 47)\n",
                          "\nforward check: passed: the plug-in forwarded each of the 9 messages it was given once, unchanged, "
                          "at its clock\n"});
    // The plain report must stay free of what belongs to --verbose or to other kinds of run: host
    // call counts and sysex counts, hops of a chain, the drums hint and the channel filter. The
    // song has no note on channel 10 and the run names no --channels, so the last two have nothing
    // to say.
    for (const char* hostWords : {"processEntry", "host calls", "ReportPinState", "hop ", "sysex", "\ndrums:", "channel filter"})
        EXPECT_EQ(run.out.find(hostWords), std::string::npos) << hostWords << " in:\n" << run.out;

    // The same run again with --verbose added. Eight note messages times twelve outputs give the
    // 96 reports and 96 clock queries; the program change adds none of these, but it is forwarded
    // like the others, which makes EmitMidi 9.
    const RunResult verbose = runPreview({midi, "--block", "128", "--verbose"});
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    // Eight note messages report the twelve outputs each.
    expectLines(verbose.out, {"\nfile: format 0, 1 track, 480 ticks per quarter note; no sysex events and 2 meta events, not delivered\n",
                              " processEntry calls\n", "ReportPinState 96", "QueryClock 96", "EmitMidi 9",
                              "\nforwarded MIDI: all 9 delivered messages came back once each, unchanged"});
    // Takes the plain report up to its plug-in line and requires the verbose report to begin with
    // exactly that text. Anything --verbose adds therefore has to come after the song and channel
    // lines.
    EXPECT_EQ(verbose.out.find(run.out.substr(0, run.out.find("\nplug-in"))), 0u) << "the same report, with more in it";
}

// Octave 4 covers notes 48 to 59, so of this song only note 52 lights, as key 52 - 48 = 4, from
// tick 720 to tick 1200. C, E and B of Octave 3 must vanish from the CSV.
TEST(PreviewRun, OctaveMovesTheWindow) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    const RunResult run = runPreview({midi, "--octave", "4", "--csv", folder.file("gates.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Octave 4: notes 48-59 (C3 to B3)"), std::string::npos);
    EXPECT_EQ(readText(folder.file("gates.csv")), "sample,key,level\n" + initialRows() + "36000,4,1\n60000,4,0\n");
    // A range of one choice must behave as --octave does: the CSV has to match byte for byte,
    // which also means that it gets no octave column.
    const RunResult same = runPreview({midi, "--octaves", "4-4", "--csv", folder.file("same.csv")});
    ASSERT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(readText(folder.file("same.csv")), readText(folder.file("gates.csv")));
}

// The opening rows for one window of a CSV that covers several windows, where each row carries the
// octave between sample and key. Callers join one call per window in rising order of octave,
// because the rows at sample 0 are grouped by window before key.
std::string initialRows(int octave) {
    std::string rows;
    for (int k = 0; k < 12; ++k) rows += "0," + std::to_string(octave) + "," + std::to_string(k) + ",0\n";
    return rows;
}

// Three windows over one song show both parts of the merged CSV: its extra octave column, and its
// order, by sample first and then by octave. Notes 40 and 52 sound over the same ticks, so samples
// 36000 and 60000 each have a row for Octave 3 followed by one for Octave 4.
TEST(PreviewRun, ChainsOneInstancePerWindowAndWritesTheirChangesTogether) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    const RunResult run = runPreview({midi, "--octaves", "2-4", "--block", "128", "--csv", folder.file("gates.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    // Note 52 is E of Octave 4, at the same samples as E of Octave 3; Octave 2 lights nothing.
    EXPECT_EQ(readText(folder.file("gates.csv")),
              "sample,octave,key,level\n" + initialRows(2) + initialRows(3) + initialRows(4) +
                  "24000,3,0,1\n36000,3,4,1\n36000,4,4,1\n48000,3,0,0\n60000,3,4,0\n60000,4,4,0\n72000,3,11,1\n"
                  "72050,3,11,0\n");
    const std::string& out = run.out;
    // The advice weighs all choices, not just the windows played: Octave 3 takes 36, 40 and 47,
    // Octave 4 takes 52, so 3-4 is enough even though 2-4 was asked for. The window tables use
    // each window's own note names, hence E1, E2 and E3 for the same key.
    expectLines(out, {"\nplayed: Octaves 2-4, 3 chained instances (the MIDI Out of each into the MIDI In of the next), at 48000 Hz",
                      "\nOctave 2: notes 24-35 (C1 to B1), none of the 4 note-ons\n", "\nOctave 3: notes 36-47 (C2 to B2), 3 of the 4 note-ons\n",
                      "\nOctave 4: notes 48-59 (C3 to B3), 1 of the 4 note-ons\n", "\nE    E2            1     0.500\n",
                      "\nE    E3            1     0.500\n", "\nE    E1            0     0.000\n",
                      "\noutside Octaves 2-4: none of the 4 note-ons\n",
                      "\nadvice: --octave 3 lights the most (3 of 4 note-ons); --octaves 3-4 lights all that can light\n",
                      "\nforward checks: passed: each of the 3 instances forwarded each of the 9 messages it was given once, unchanged, "
                      "at its clock, and they left the chain's MIDI Out in order\n"});
    // A chain that passes is summed up in one line; the separate hops are named only with
    // --verbose, which the next run asks for.
    EXPECT_EQ(out.find("hop "), std::string::npos) << out;
    const RunResult verbose = runPreview({midi, "--octaves", "2-4", "--block", "128", "--verbose"});
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    for (const char* line :
         {"processEntry calls per instance\n", "\nhop 1 (Octave 2 to Octave 3): forwarded MIDI: all 9 delivered messages came back once each",
          "\nhop 2 (Octave 3 to Octave 4): forwarded MIDI: all 9 delivered messages came back once each",
          "\nhop 3 (Octave 4 to the chain's MIDI Out): forwarded MIDI: all 9 delivered messages came back once each",
          "\nend of the chain: all 9 of the file's messages left the last instance once each, at their clock, in order\n"})
        EXPECT_NE(verbose.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << verbose.out;
    // Each instance answers its own calls: eight note messages, twelve reports each, per window.
    size_t reports = 0;
    // Counts the instances that report exactly 96. The comma after the number keeps a longer
    // number such as 960 from matching, and the search resumes one character on so that the same
    // place is not found again. A total of 288 for the whole chain would leave the count at 0
    // instead of 3.
    for (size_t at = verbose.out.find("ReportPinState 96,"); at != std::string::npos;
         at = verbose.out.find("ReportPinState 96,", at + 1))
        ++reports;
    EXPECT_EQ(reports, 3u) << out;
    // The measured time and the factor differ from run to run, so only their form is checked. The
    // length of the play is fixed to its whole seconds: the song lasts 2.000 s and the play goes
    // on for a tail after it, but stays below 3 s.
    std::smatch factor;
    EXPECT_TRUE(std::regex_search(out, factor, std::regex(R"(\nreal time: 2\.\d{3} s of song played in \d+\.\d{3} s: \d+x real time)")))
        << out;
}

// Event times stay the same in seconds while the sample numbers follow the rate: 0.5 s, 0.75 s and
// 1 s at 44100 Hz are samples 22050, 33075 and 44100. A converter that kept 50 samples a tick
// would give 24000 for the first.
TEST(PreviewRun, RateSetsTheSampleClocks) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    const RunResult run = runPreview({midi, "--rate", "44100", "--csv", folder.file("gates.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(readText(folder.file("gates.csv")).find("\n22050,0,1\n33075,4,1\n44100,0,0\n"), std::string::npos);
}

TEST(PreviewRun, LoadsTheDefaultModuleWithoutTheOption) {
    ScratchFolder folder;
    // The second argument of runPreview stands for the module that is used when no --module is
    // given. First it is the built plug-in, then a path where no file exists; the second run must
    // fail with code 1 and tell the user which option names the file.
    const RunResult run = runPreview({writeSmallSong(folder)}, yptest::pluginPath());
    EXPECT_EQ(run.code, 0) << run.err;
    const RunResult missing = runPreview({writeSmallSong(folder)}, folder.file("Yolta Pellora.none"));
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("Yolta Pellora.none: no such file (name the plug-in file with --module)"), std::string::npos)
        << missing.err;
}

TEST(PreviewRun, DrawsTheHeldKeysAndIdleNotices) {
    ScratchFolder folder;
    const std::string png = folder.file("roll.png");
    const RunResult run = runPreview({writeSmallSong(folder), "--png", png, "--verbose"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::smatch played;
    // The play runs on past the song's 2 s, for the idle notice and the tail, and the picture
    // covers all of it. The exact number of samples is therefore read back from the verbose
    // report, so that the layout worked out here has the same time scale as the picture.
    ASSERT_TRUE(std::regex_search(run.out, played, std::regex(R"(\nblocks: \d+ blocks of 256 samples \((\d+) samples\))"))) << run.out;
    yppreview::SongView view;
    view.samples = std::stoll(played[1]);
    // One window, as in the run above, which played the default octave. The layout depends on the
    // number of windows, so this has to change along with the options of the run.
    view.windows.resize(1);
    view.beats = {{0, 24000, 4, 4, 1, 0}};  // the song has bars, whose numbers take a strip above the rows
    const yppreview::RollLayout layout = yppreview::rollLayout(view);

    int width = 0, height = 0, channels = 0;
    // The last argument asks for three bytes a pixel whatever the file holds, so the palette is
    // already resolved to colours and the index arithmetic in the lambda below can count on a
    // stride of three. The buffer belongs to the test until stbi_image_free.
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, layout.width);
    EXPECT_EQ(height, layout.height);
    EXPECT_NE(run.out.find("wrote " + png + " (" + std::to_string(width) + " x " + std::to_string(height)),
              std::string::npos);
    // Reads the colour at a time and a height: seconds become a sample at 48000 Hz, the layout
    // turns that into a column of the plot, and the plot's left edge is added to get the picture's
    // column. Pixels lie row by row from the top.
    auto at = [&](double seconds, int y) {
        const int x = layout.plotLeft + layout.columnOf(int64_t(seconds * 48000));
        const unsigned char* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return yppreview::Rgb{p[0], p[1], p[2]};
    };
    // The vertical middle of a key's row, and in the next line that of the idle strip, keep the
    // probes away from the edges, where a dividing line or a neighbouring row could give another
    // colour.
    auto row = [&](int key) { return layout.rowTop(key) + layout.rowHeight / 2; };
    const int idle = layout.idleTop + layout.idleHeight / 2;
    // The probes lie just inside and just outside the held spans. C is on from 0.5 s to 1 s, so
    // 0.75 and 0.99 must show it while 0.45 and 1.05 must not; E is on from 0.75 s to 1.25 s, so
    // 1.2 shows it and 0.6 does not. C# is never struck, so its row stays plain even while C is
    // held.
    EXPECT_EQ(at(0.75, row(0)), yppreview::kHeldColour);
    EXPECT_EQ(at(0.99, row(0)), yppreview::kHeldColour);
    EXPECT_NE(at(0.45, row(0)), yppreview::kHeldColour);
    EXPECT_NE(at(1.05, row(0)), yppreview::kHeldColour);
    EXPECT_EQ(at(1.2, row(4)), yppreview::kHeldColour);
    EXPECT_NE(at(0.6, row(4)), yppreview::kHeldColour);
    EXPECT_NE(at(0.75, row(1)), yppreview::kHeldColour);
    // B lasts 50 samples, less than one column of the picture. It must still be drawn, in the
    // colour of a note's onset, instead of being rounded away.
    EXPECT_EQ(at(1.5, row(11)), yppreview::kOnsetColour) << "a note shorter than a column still shows";
    EXPECT_EQ(at(0.25, idle), yppreview::kIdleColour) << "idle from the start until the first note";
    // Ten blocks of 256 samples are 2560 samples, about 0.053 s. After the note-on at 0.5 s the
    // strip must therefore be dark at 0.52 s. The last message falls at 72050 samples, about 1.501
    // s, so by 1.9 s the idle notice is long back.
    EXPECT_NE(at(0.52, idle), yppreview::kIdleColour) << "no notice in the ten blocks after a note";
    EXPECT_EQ(at(1.9, idle), yppreview::kIdleColour);
    stbi_image_free(pixels);
}

// The demo song's pictures, decoded, are the pixels that the preview drew before it wrote palette
// PNGs: tests/data holds what that preview wrote (losslessly recompressed).
TEST(PreviewRun, DrawsTheDemoSongAsBefore) {
    struct Case {
        std::vector<std::string> windows;
        const char* before;
    };
    // One window, a middle range and nearly the whole range of choices, so that pictures of quite
    // different heights are compared. A deliberate change to the drawing needs new reference
    // pictures for all three.
    const std::vector<Case> cases = {
        {{"--octave", "3"}, "roll-demo-octave-3.png"},
        {{"--octaves", "2-6"}, "roll-demo-octaves-2-6.png"},
        {{"--octaves", "0-10"}, "roll-demo-octaves-0-10.png"},
    };
    ScratchFolder folder;
    const std::string midi = folder.file("demo.mid");  // the title the pictures show
    // The file has to be named demo.mid, because the picture's title comes from the name and is
    // part of the compared pixels.
    ASSERT_TRUE(ypmidi::writeBytes(midi, ypmidi::demoMidiBytes()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string png = folder.file("roll.png");
        std::vector<std::string> args = {midi, "--png", png};
        args.insert(args.end(), c.windows.begin(), c.windows.end());
        const RunResult run = runPreview(args);
        ASSERT_EQ(run.code, 0) << run.err;
        int width = 0, height = 0, beforeWidth = 0, beforeHeight = 0, channels = 0;
        unsigned char* now = stbi_load(png.c_str(), &width, &height, &channels, 3);
        unsigned char* before =
            stbi_load((std::string(YP_PREVIEW_TEST_DATA) + "/" + c.before).c_str(), &beforeWidth, &beforeHeight, &channels, 3);
        ASSERT_NE(now, nullptr) << stbi_failure_reason();
        ASSERT_NE(before, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, beforeWidth);
        EXPECT_EQ(height, beforeHeight);
        // The sizes are compared first because the loop reads both buffers with one index: with
        // different sizes it would run past the end of the smaller one. Counting the bytes that
        // differ gives one failure with a number instead of one for every pixel.
        if (width == beforeWidth && height == beforeHeight) {
            size_t differ = 0;
            for (size_t i = 0; i < size_t(width) * size_t(height) * 3; ++i) differ += now[i] != before[i];
            EXPECT_EQ(differ, 0u) << "bytes of the decoded pixels that differ";
        }
        // A PNG opens with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type,
        // 4 of width, 4 of height, and the bit depth at offset 24. Offset 25 is the colour type,
        // where 3 means indexed colour.
        EXPECT_EQ(readText(png)[25], 3) << "a palette PNG";
        stbi_image_free(now);
        stbi_image_free(before);
    }
}

TEST(PreviewRun, ShowsProgressOnlyOnATerminalAndErasesIt) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    yppreview::RunContext terminal;
    terminal.progress = true;
    // With both times at zero the first progress text is due at once and each later one without a
    // wait, so even this short play must print some. With the usual times the test would depend on
    // the speed of the machine.
    terminal.progressAfter = terminal.progressEvery = std::chrono::milliseconds(0);
    const RunResult shown = runPreview({midi}, yptest::pluginPath(), terminal);
    ASSERT_EQ(shown.code, 0) << shown.err;
    // The text goes to the error stream and starts with a carriage return, so that each one
    // overwrites the last. The play's length is matched only as far as "2." because it includes
    // the tail after the song.
    EXPECT_EQ(shown.err.rfind("\rplaying: 0.0 of 2.", 0), 0u) << shown.err;
    // Erasing means going back to the start of the line, writing 48 spaces over the text and going
    // back again. The spaces have to cover the longest progress text, and no newline may appear
    // anywhere, or an old text would stay on the terminal.
    const std::string erased = "\r" + std::string(48, ' ') + "\r";
    ASSERT_GE(shown.err.size(), erased.size());
    EXPECT_EQ(shown.err.substr(shown.err.size() - erased.size()), erased) << "erased at the end";
    EXPECT_EQ(shown.err.find('\n'), std::string::npos);
    EXPECT_EQ(shown.out.find("playing"), std::string::npos);

    // Copied from the terminal's settings with only the flag turned off, so the zero times still
    // hold and an empty error stream can come from nothing but the flag. The last run does the
    // reverse: the flag is on, but the first text is due only after a minute, long after the play
    // is over.
    yppreview::RunContext pipe = terminal;
    pipe.progress = false;
    const RunResult hidden = runPreview({midi}, yptest::pluginPath(), pipe);
    EXPECT_EQ(hidden.code, 0);
    EXPECT_EQ(hidden.err, "");
    terminal.progressAfter = std::chrono::milliseconds(60000);
    const RunResult quick = runPreview({midi}, yptest::pluginPath(), terminal);
    EXPECT_EQ(quick.err, "") << "a short run shows none";
}

TEST(PreviewRun, HelpGoesToStandardOutput) {
    const RunResult run = runPreview({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"FILE.mid", "--module", "--octave", "--octaves", "--rate", "--block", "--png", "--csv", "--html"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// A library that exports one of the two functions a plug-in file needs.
std::string libraryWithoutMakeModule() { return YP_NOT_A_PLUGIN_PATH; }

TEST(PreviewRun, RefusesBadInputWithOneLineAndNoOutputFile) {
    ScratchFolder folder;
    const std::string good = writeSmallSong(folder);
    // Writes the bytes under a name in the scratch folder and gives back the path, which the cases
    // use both as an argument and as the start of the expected message.
    auto fileWith = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder.file(name);
        EXPECT_TRUE(ypmidi::writeBytes(path, bytes));
        return path;
    };
    const std::vector<uint8_t> song = smallSong();
    const std::string text = fileWith("text.mid", {'h', 'e', 'l', 'l', 'o', '\n'});
    // The track's events begin at byte 22, after 14 bytes of file header and 8 of track header.
    // The text event takes bytes 22 to 30 and the program change has its delta time at 31, so its
    // status is byte 32. Adding an event before it, or another title length, would move that
    // status and the offset in the expected message.
    std::vector<uint8_t> damagedSong = song;
    damagedSong[32] = 0xF4;  // a system message inside the track, where the program change's status stands
    const std::string damaged = fileWith("damaged.mid", damagedSong);
    // A complete header of format 1 with 480 ticks a quarter note (0x01E0) that gives its number
    // of tracks as 0, so there is nothing wrong with the bytes except that count.
    const std::string noTracks = fileWith("no-tracks.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 1, 0xE0});
    // The length field 8F FF FF 7F carries seven bits a byte: 15 x 2097152 + 2097151 = 33554431.
    // It starts at byte 25, after 22 bytes of headers, the delta time, FF and the type. The track
    // is eight bytes long as its header says, so only the 'x' is left for the event.
    const std::string hugeMeta = fileWith("huge-meta.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k',
                                                            0, 0, 0, 8, 0, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'x'});
    // One tick a quarter note and the slowest tempo a MIDI file can hold, about 16.8 s a quarter
    // note. The largest delta time, 0x0FFFFFFF ticks, then puts the note some 4.5 thousand million
    // seconds in, which tries the arithmetic of the length check as well as its limit.
    SmfBuilder longSong(0, 1);
    longSong.addTrack().tempo(0, 0xFFFFFF).noteOn(0x0FFFFFFF, 0, 36, 1).endOfTrack();
    const std::string tooLong = fileWith("long.mid", longSong.bytes());
    // 1000 ticks a second: a song of 7200.47 s, just past the two hours, and one of 3000 s.
    auto songOf = [&](const std::string& name, uint32_t milliseconds) {
        SmfBuilder timed(0, 1000);
        timed.addTrack().tempo(0, 1000000).noteOn(milliseconds, 0, 36, 1).endOfTrack();
        return fileWith(name, timed.bytes());
    };
    // The first song is refused for its own length. The second is within two hours and is refused
    // only together with --rate 768000, where 2^31 samples last 2796 s; at the default rate it
    // would be accepted.
    const std::string overTwoHours = songOf("over two hours.mid", 7200470), fiftyMinutes = songOf("fifty minutes.mid", 3000000);
    const std::string wave = fileWith("sound.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    const std::string notModule = folder.file("text-module.bin");
    writeText(notModule, "not a plug-in\n");
    const std::string existing = folder.file("old.csv");
    writeText(existing, "kept\n");
    // Three graphics: one whose g element is still open when svg closes, one with a DOCTYPE that
    // declares an entity, and one well-formed file with a single key. The last is valid input,
    // needed for the case where the page would be written over the graphic itself.
    const std::string badGraphic = folder.file("bad.svg"), doctype = folder.file("doctype.svg"), keys = folder.file("keys.svg");
    writeText(badGraphic, "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g></svg>\n");
    writeText(doctype, "<!DOCTYPE svg [<!ENTITY a \"b\">]><svg>&a;</svg>\n");
    writeText(keys, "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"C2\"/></svg>\n");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string expected;  // the error line starts with "yolta-preview: " and holds this
    };
    // A path in the scratch folder that is never created. It serves as the missing song, the
    // missing module and the missing graphic.
    const std::string none = folder.file("none.mid");
    // The expected code tells two kinds of refusal apart: 2 for what the command line or a
    // keyboard graphic's content gets wrong, 1 for a song, module or output path that cannot be
    // used. An expected text that is empty matches any message, so those cases check only the code
    // and the form of the line.
    const std::vector<Case> cases = {
        {"missing file", {none}, 1, none + ": no such file"},
        {"folder", {folder.path.string()}, 1, folder.path.string() + ": is a folder"},
        {"symbolic-link loop", {std::string(YP_PREVIEW_LINKS) + "/loop-a"}, 1, "/loop-a: a loop of symbolic links, not a file"},
        {"not a MIDI file", {text}, 1, text + ": not a MIDI file"},
        {"damaged track", {damaged}, 1,
         damaged + ": damaged at byte 32, in track 1: a system message (0xF4), which a MIDI file cannot hold; save or download it again"},
        {"a RIFF file of sound", {wave}, 1, wave + ": a RIFF file of type WAVE, not a MIDI file (RIFF MIDI files are of type RMID)"},
        {"header without tracks", {noTracks}, 1, noTracks + ": damaged: its header says the file holds no tracks; save or download it again"},
        {"length past the track", {hugeMeta}, 1,
         hugeMeta + ": damaged at byte 25, in track 1: a meta event of 33554431 bytes runs past the end of the track (1 byte is left)"},
        {"too long", {tooLong}, 1, tooLong + ": too long to preview"},
        {"just over two hours", {overTwoHours}, 1,
         overTwoHours + ": too long to preview: the song lasts 7200.5 s, longer than the 7200.0 s (2 hours) that the preview plays; "
                        "preview a part of it"},
        // The play runs 10.5 s past the song at most (the idle notice, then the release): 3010.5 s.
        {"past the sample clock at a high rate", {fiftyMinutes, "--rate", "768000"}, 1,
         fiftyMinutes + ": too long to preview at 768000 Hz: the play runs to 3011 s, past the 2796 s that the module's 32-bit "
                        "sample clock counts at this rate; give a lower --rate, such as 48000"},
        {"unknown option", {good, "--frobnicate"}, 2, "--frobnicate"},
        {"octave above range", {good, "--octave", "12"}, 2, "--octave 12 is out of range: give an Octave choice, 0 to 11"},
        {"octave below range", {good, "--octave", "-1"}, 2, "--octave -1 is out of range: give an Octave choice, 0 to 11"},
        {"octave not a number", {good, "--octave", "three"}, 2, "three"},
        {"block of zero", {good, "--block", "0"}, 2, "--block 0 is out of range"},
        {"rate too low", {good, "--rate", "10"}, 2, "--rate 10 is out of range"},
        {"no MIDI file", {"--octave", "2"}, 2, "no FILE.mid given"},
        {"missing module", {good, "--module", none}, 1, none + ": no such file"},
#if defined(_WIN32)
        {"module not a plug-in", {good, "--module", notModule}, 1,
         notModule + ": not a DLL: it does not begin as a Windows DLL does; use Yolta Pellora.sem from the release archive"},
#else
        {"module not a plug-in", {good, "--module", notModule}, 1,
         notModule + ": not a shared object: it does not begin as an ELF file does; use Yolta Pellora.so as the build makes it"},
#endif
        {"module without the exports", {good, "--module", libraryWithoutMakeModule()}, 1,
         libraryWithoutMakeModule() + ": not a plug-in: it has no export makeModule, which the host needs"},
        {"output folder missing", {good, "--png", folder.file("no/such/folder/roll.png")}, 1,
         folder.file("no/such/folder/roll.png") + ": cannot write"},
        {"octaves reversed", {good, "--octaves", "6-2"}, 2, "--octaves 6-2: the first choice is above the last"},
        {"octaves above range", {good, "--octaves", "3-12"}, 2, "--octaves 3-12: choice 12 is out of range: give Octave choices 0 to 11"},
        {"octaves far above range", {good, "--octaves", "100-200"}, 2, "choice 100 is out of range: give Octave choices 0 to 11"},
        {"octaves one choice", {good, "--octaves", "3"}, 2, "--octaves \"3\" is not of the form A-B"},
        {"octaves three choices", {good, "--octaves", "2-3-4"}, 2, "\"2-3-4\" is not of the form A-B"},
        {"octaves spaced", {good, "--octaves", "2 - 4"}, 2, "is not of the form A-B"},
        {"octaves negative", {good, "--octaves=-1-3"}, 2, "is not of the form A-B"},
        {"octaves named", {good, "--octaves", "low-high"}, 2, "is not of the form A-B"},
        {"octaves open", {good, "--octaves", "2-"}, 2, "is not of the form A-B"},
        {"octaves empty", {good, "--octaves", ""}, 2, "--octaves \"\" is not of the form A-B"},
        {"octaves without a value", {good, "--octaves"}, 2, ""},
        {"octave and octaves", {good, "--octave", "3", "--octaves", "2-4"}, 2, "cannot be given together"},
        {"page folder missing", {good, "--html", folder.file("no/such/page.html")}, 1,
         folder.file("no/such/page.html") + ": cannot write: no folder"},
        {"page on a folder", {good, "--html", folder.path.string()}, 2, "--html " + folder.path.string() + " is a folder"},
        {"page inside a file", {good, "--html", existing + "/page.html"}, 1, existing + "/page.html: cannot write"},
        {"page on the csv", {good, "--html", existing}, 2, "--csv and --html name the same file"},
        {"channel zero", {good, "--channels", "0"}, 2, "--channels \"0\": channel 0 is out of range: MIDI has channels 1 to 16"},
        {"channel 17", {good, "--channels", "1-9,17"}, 2, "--channels \"1-9,17\": channel 17 is out of range: MIDI has channels 1 to 16"},
        {"channels reversed", {good, "--channels", "3-1"}, 2, "in 3-1 the first channel is above the last"},
        {"channels named", {good, "--channels", "x"}, 2, "\"x\" is neither a channel nor a run A-B"},
        {"channels empty", {good, "--channels", ""}, 2, "--channels \"\" is not a list of channels"},
        {"channels with an empty item", {good, "--channels", "1,,2"}, 2, "\"\" is neither a channel nor a run A-B"},
        {"channels open run", {good, "--channels", "2-"}, 2, "\"2-\" is neither a channel nor a run A-B"},
        {"channels over two lines", {good, "--channels", "1\n2"}, 2, "--channels \"1 2\" is not a list of channels"},
        {"channels without a value", {good, "--channels"}, 2, ""},
        {"graphic missing", {good, "--keyboard", none}, 1, none + ": no such file"},
        {"graphic not well-formed", {good, "--keyboard", badGraphic}, 2, badGraphic + ": line 2, column 6: mismatched tag"},
        {"graphic with a DOCTYPE", {good, "--keyboard", doctype}, 2,
         doctype + ": line 1, column 15: a DOCTYPE declaration is not allowed in a keyboard graphic"},
        {"page on the graphic", {good, "--keyboard", keys, "--html", keys}, 2, "--html " + keys + " is the keyboard graphic"},
        {"template with a play's output", {"--keyboard-template", folder.file("t.svg")}, 2,
         "--keyboard-template writes the template alone; play the song with --keyboard afterwards, not --csv"},
    };
    // Taken after every input has been written, so that each case can be compared with one and the
    // same list of names.
    const std::set<std::string> before = folder.names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // Each case also asks for a CSV over a file that already exists, which is how the test
        // sees that a refusal leaves earlier output alone. Two cases need this option for their
        // own refusal: the page on the same path as the CSV, and the template asked for together
        // with a play's output.
        args.insert(args.end(), {"--csv", existing});
        const RunResult run = runPreview(args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, "");
        // Has to come before the next check. For an empty text, size() - 1 wraps round to the same
        // value as npos, so a missing message would otherwise pass as one line.
        ASSERT_FALSE(run.err.empty());
        // The first newline must be the last character, which means exactly one line and a
        // finished one.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.rfind("yolta-preview: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(folder.names(), before) << "no file is added";
        EXPECT_EQ(readText(existing), "kept\n") << "the earlier output stays as it was";
    }
}

// The template: of the windows asked for, else of those the song's advice names; never over an input. A
// graphic's keys choose the windows of a play without --octave(s), which --advice-only prints.
TEST(PreviewRun, WritesAKeyboardTemplateAndPlaysTheUsersGraphic) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder), keys = folder.file("keys.svg"), fromSong = folder.file("song-keys.svg");
    // No song is given: the range alone decides the template. Octaves 4 and 5 are notes 4 x 12 =
    // 48 to 5 x 12 + 11 = 71, which is 24 keys.
    const RunResult made = runPreview({"--keyboard-template", keys, "--octaves", "4-5"});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out.rfind("wrote " + keys + " (Octaves 4-5: notes 48-71 (C3 to B4): 24 keys", 0), 0u) << made.out;
    EXPECT_EQ(readText(keys).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);

    const RunResult advice = runPreview({midi, "--advice-only"});
    const RunResult songTemplate = runPreview({midi, "--keyboard-template", fromSong});
    // The advice is printed as "3-4" and a newline. std::stoi stops at the first character that is
    // not a digit, so the first call reads 3 and the second, started after the hyphen, reads 4.
    // The template made from the song must name that same range. A song whose advice is "none"
    // would make std::stoi throw.
    const int first = std::stoi(advice.out), last = std::stoi(advice.out.substr(advice.out.find('-') + 1));
    EXPECT_EQ(songTemplate.code, 0) << songTemplate.err;
    EXPECT_NE(songTemplate.out.find("(" + yppreview::windowsName(first, last) + ":"), std::string::npos)
        << songTemplate.out << " for " << advice.out;

    const RunResult text = runPreview({"--keyboard-template", folder.file("keys.txt")});
    EXPECT_EQ(text.code, 2);
    EXPECT_NE(text.err.find("a keyboard graphic's name ends in .svg"), std::string::npos) << text.err;

    // The text of the song is kept before the refused run, so that the check afterwards proves
    // that the input was not touched, not just that an error was printed.
    const std::string before = readText(midi);
    const RunResult over = runPreview({midi, "--keyboard-template", midi});
    EXPECT_EQ(over.code, 2);
    EXPECT_NE(over.err.find("--keyboard-template " + midi + " is the MIDI file; an output never replaces an input"), std::string::npos) << over.err;
    EXPECT_EQ(readText(midi), before);

    const std::string page = folder.file("page.html");
    // No octave option here: the template's keys, notes 48 to 71, must choose Octaves 4 and 5 by
    // themselves, although the song's own advice would be 3-4.
    const RunResult played = runPreview({midi, "--keyboard", keys, "--html", page});
    EXPECT_EQ(played.code, 0) << played.err;
    EXPECT_NE(played.out.find("played: Octaves 4-5, 2 chained instances"), std::string::npos) << played.out;
    EXPECT_NE(played.out.find("keyboard graphic: " + keys + ", 24 key shapes and 24 lit pictures; its keys chose the windows\n"),
              std::string::npos) << played.out;
    const std::string html = readText(page);
    EXPECT_NE(html.find("<div class=\"user-graphic\"><svg "), std::string::npos);
    // The page finds a key by its data-note attribute. The ids of the graphic must not appear
    // unchanged, since an id has to be unique within a page and the graphic's could clash with the
    // page's own.
    EXPECT_NE(html.find("data-note=\"48\""), std::string::npos);
    EXPECT_EQ(html.find("id=\"note-48\""), std::string::npos) << "the file's ids are renamed";

    // A graphic of keys the song never plays says so in one line.
    const std::string high = folder.file("high.svg");
    // Octave 10 starts at note 120, far above the song's highest note, 52. The play must still
    // succeed with code 0 and say that the graphic will stay dark. The earlier run must not say
    // it, because note 52 is among the keys of its graphic.
    ASSERT_EQ(runPreview({"--keyboard-template", high, "--octave", "10"}).code, 0);
    const RunResult nothing = runPreview({midi, "--keyboard", high});
    EXPECT_EQ(nothing.code, 0) << nothing.err;
    EXPECT_NE(nothing.out.find("\nkeyboard graphic: none of the song's "), std::string::npos) << nothing.out;
    EXPECT_NE(nothing.out.find(" falls on a key of the graphic in the chosen windows, so nothing in it will light\n"), std::string::npos);
    EXPECT_EQ(played.out.find("so nothing in it will light"), std::string::npos) << played.out;

    const std::string empty = folder.file("empty.svg");
    writeText(empty, "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>\n");
    // Three sources for the printed windows, in order of strength: an octave option wins over the
    // graphic (7-7), the graphic's keys win over the song's advice (4-5 instead of 3-4), and a
    // graphic without any key gives "none" instead of falling back on the song.
    for (const auto& [args, printed] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{midi, "--keyboard", keys, "--advice-only"}, "4-5\n"},
             {{"--advice-only", "--octave", "7", midi, "--keyboard", keys}, "7-7\n"},
             {{midi, "--keyboard", empty, "--advice-only"}, "none\n"}}) {
        const RunResult run = runPreview(args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, printed);
    }
}

// A run that cannot write one of its outputs leaves every output of an earlier run as it was.
TEST(PreviewRun, AFailedWriteLeavesEveryEarlierOutputAsItWas) {
    ScratchFolder folder;
    const std::string midi = writeSmallSong(folder);
    const std::string csv = folder.file("old.csv"), png = folder.file("old.png"), page = folder.file("old.html");
    // All three files start with the same known text, so one comparison is enough to show after
    // each run whether any of them was replaced or emptied.
    for (const std::string& path : {csv, png, page}) writeText(path, "kept\n");
    const std::string gone = folder.file("gone");
    struct Case {
        std::vector<std::string> outputs;
        std::string unwritable;
    };
    // The unwritable path takes each of the three places in turn. Whichever output is written
    // first, at least one case has good outputs before the bad one, and these must not have been
    // put in place when the run gives up.
    const std::vector<Case> cases = {
        {{"--csv", csv, "--png", png, "--html", gone + "/x.html"}, gone + "/x.html"},
        {{"--csv", csv, "--png", gone + "/x.png", "--html", page}, gone + "/x.png"},
        {{"--csv", gone + "/x.csv", "--png", png, "--html", page}, gone + "/x.csv"},
    };
    // The folder named "gone" is not made, here or by the runs. Comparing the names after each run
    // shows that no temporary file is left and that the tool does not create the folder itself.
    const std::set<std::string> before = folder.names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unwritable);
        std::vector<std::string> args = {midi, "--octaves", "3-4"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const RunResult run = runPreview(args);
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_EQ(run.err, "yolta-preview: " + c.unwritable + ": cannot write: no folder " + gone + "\n");
        EXPECT_EQ(folder.names(), before);
        for (const std::string& path : {csv, png, page}) EXPECT_EQ(readText(path), "kept\n") << path;
    }
    // The same three outputs with every path writable: now all of them must be replaced. This
    // shows that the files above were kept because of the failure, not because existing files are
    // never overwritten. In a PNG the letters start at the second byte, after 0x89.
    const RunResult run = runPreview({midi, "--octaves", "3-4", "--csv", csv, "--png", png, "--html", page});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readText(csv).rfind("sample,octave,key,level\n", 0), 0u);
    EXPECT_EQ(readText(png).substr(1, 3), "PNG");
    EXPECT_EQ(readText(page).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(run.out.find("wrote " + page + " ("), std::string::npos) << run.out;
}

TEST(OctaveAdvice, CountsTheNoteOnsOfEachChoiceAndNamesTheChoicesToPlay) {
    struct Case {
        const char* name;
        std::vector<int> notes;
        std::vector<std::pair<int, uint64_t>> lit;  // the choices that light any, with their counts
        uint64_t outside;
        std::string lastLines;  // the outside line (for the run's windows 3-3) and the advice
        std::string windows;    // as --advice-only prints them
    };
    // A choice covers twelve notes, so a note belongs to choice note / 12. Notes 35, 36, 47, 48
    // and 40 give 2, 3, 3, 4 and 3, hence counts of 1, 3 and 1. Notes from 144 up would need
    // choice 12 and count as outside. A range runs from the lowest to the highest choice that
    // lights something, even over a gap, as in 0-5.
    const std::vector<Case> cases = {
        {"no note-on", {}, {}, 0, "advice: no Octave choice lights anything in this file", "none"},
        {"one window", {36, 47, 40, 36}, {{3, 4}}, 0, "outside Octave 3: none of the 4 note-ons\nadvice: --octave 3 lights all 4 note-ons", "3-3"},
        {"the window's edges", {35, 36, 47, 48, 40}, {{2, 1}, {3, 3}, {4, 1}}, 0,
         "outside Octave 3: 2 of the 5 note-ons (1 below note 36, 1 above note 47)\nadvice: --octave 3 lights the most (3 of 5 note-ons); --octaves 2-4 lights all that can light", "2-4"},
        {"a gap between the choices", {10, 11, 60, 61, 62}, {{0, 2}, {5, 3}}, 0,
         "outside Octave 3: all 5 note-ons (2 below note 36, 3 above note 47)\nadvice: --octave 5 lights the most (3 of 5 note-ons); --octaves 0-5 lights all that can light", "0-5"},
        {"equal counts: the lowest", {24, 12, 25, 13}, {{1, 2}, {2, 2}}, 0,
         "outside Octave 3: all 4 note-ons (4 below note 36, none above note 47)\nadvice: --octave 1 lights the most (2 of 4 note-ons); --octaves 1-2 lights all that can light", "1-2"},
        {"notes 132 and up", {127, 131, 132, 143, 144, 255}, {{10, 2}, {11, 2}}, 2,
         "outside Octave 3: all 6 note-ons (none below note 36, 6 above note 47)\nadvice: --octave 10 lights the most (2 of 6 note-ons); --octaves 10-11 lights all that can light", "10-11"},
        {"one choice, some beyond every window", {0, 5, 200}, {{0, 2}}, 1,
         "outside Octave 3: all 3 note-ons (2 below note 36, 1 above note 47)\nadvice: --octave 0 lights the most (2 of 3 note-ons) and all that can light", "0-0"},
        {"beyond every window only", {144, 150}, {}, 2, "outside Octave 3: all 2 note-ons (none below note 36, 2 above note 47)\nadvice: no Octave choice lights any of the 2 note-ons", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const yppreview::OctaveAdvice advice = yppreview::adviseOctaves(c.notes);
        EXPECT_EQ(advice.noteOns, c.notes.size());
        // Starts with zeros for all twelve choices and fills in only those the case lists, so the
        // comparison also fails if a choice that should light nothing has a count.
        std::array<uint64_t, 12> expected{};
        for (const auto& [choice, count] : c.lit) expected[size_t(choice)] = count;
        EXPECT_EQ(advice.byChoice, expected);
        EXPECT_EQ(advice.outside, c.outside);
        std::string lines;
        for (const std::string& line : yppreview::adviceLines(advice, 3, 3)) lines += line + "\n";
        EXPECT_NE(lines.find(c.lastLines + "\n"), std::string::npos) << lines;
        // The distance from the text's start to the end of all lines must be the length of the
        // text and its newline, so nothing can follow it. The search runs from the back so that an
        // earlier equal text would not matter.
        EXPECT_EQ(lines.size() - lines.rfind(c.lastLines + "\n"), c.lastLines.size() + 1) << "the advice comes last";
        EXPECT_EQ(yppreview::advisedWindows(advice), c.windows);
    }
}

// Channel 1 plays notes 48 and 50 (Octave 4); channel 10, General MIDI's drums, plays 36, 38 and 42
// (Octave 3), so the drums decide the advice unless they are filtered out.
std::string writeDrumSong(const ScratchFolder& folder) {
    // Channels are counted from 0 here, so 9 is channel 10. At 50 samples a tick, 36 and 48 start
    // at sample 24000, 38 follows 36 at 36000, 42 and 50 start at 48000, and the last notes end at
    // 60000. Of the ten messages, six are on channel 10 and four on channel 1. Several fall on one
    // tick, which also tries the order of the rows.
    SmfBuilder song(0, 480);
    song.addTrack()
        .noteOn(480, 9, 36, 100)
        .noteOn(0, 0, 48, 90)
        .noteOff(240, 9, 36)
        .noteOn(0, 9, 38, 100)
        .noteOff(240, 0, 48)
        .noteOff(0, 9, 38)
        .noteOn(0, 9, 42, 100)
        .noteOn(0, 0, 50, 90)
        .noteOff(240, 9, 42)
        .noteOff(0, 0, 50)
        .endOfTrack(240);
    const std::string path = folder.file("drums.mid");
    EXPECT_TRUE(ypmidi::writeBytes(path, song.bytes()));
    return path;
}

TEST(PreviewRun, NamesTheDrumsInTheAdvice) {
    ScratchFolder folder;
    const std::string midi = writeDrumSong(folder);
    const RunResult run = runPreview({midi});
    ASSERT_EQ(run.code, 0) << run.err;
    // With the drums, Octave 3 leads by three note-ons to two; without them only notes 48 and 50
    // are left, and Octave 4 takes both. The two lines are given as one text, so the drums line
    // must stand directly before the advice.
    expectLines(run.out, {"\nchannels used: 1 (2 note-ons), 10 (3 note-ons)\n",
                          "\ndrums: 3 of the 5 note-ons are on channel 10 (General MIDI drums, which light keys too); without "
                          "them: --octave 4 lights all 2 note-ons (--channels 1-9,11-16 leaves them out)\n"
                          "advice: --octave 3 lights the most (3 of 5 note-ons); --octaves 3-4 lights all that can light\n"});
    const RunResult small = runPreview({writeSmallSong(folder)});
    ASSERT_EQ(small.code, 0) << small.err;
    EXPECT_EQ(small.out.find("\ndrums:"), std::string::npos) << "no hint without notes on channel 10";
}

// Key E2 (40) held on channels 1 and 2 from 0.5 s: channel 1's note-off at 1 s turns it off while
// channel 2's note sounds on to 1.25 s. The report says so, for the window that has the key.
TEST(PreviewRun, SaysWhereAKeyIsDarkWhileItsNoteSounds) {
    ScratchFolder folder;
    SmfBuilder song(0, 480);
    // The notes start at ticks 480 and 720 and end at 960 and 1200. The key goes dark at 960,
    // while channel 2's note lasts to 1200: 240 ticks, or 0.25 s, in one span. The range 2-3 adds
    // a window without the key, which the line must not mention.
    song.addTrack().noteOn(480, 0, 40, 100).noteOn(240, 1, 40, 90).noteOff(240, 0, 40).noteOff(240, 1, 40).endOfTrack(0);
    const std::string midi = folder.file("twice.mid");
    ASSERT_TRUE(ypmidi::writeBytes(midi, song.bytes()));
    const RunResult run = runPreview({midi, "--octaves", "2-3"});
    ASSERT_EQ(run.code, 0) << run.err;
    expectLines(run.out, {"\ndark keys: Octave 3: 1 span, 0.250 s. A note of the file still sounds there while its key is dark: the "
                          "plug-in turns a key off at its note-off, whatever else holds it (the same key held twice, on two "
                          "channels or tracks)\n"});
    const RunResult small = runPreview({writeSmallSong(folder)});
    ASSERT_EQ(small.code, 0) << small.err;
    expectLines(small.out, {"\ndark keys: none: no note of the file sounds while its key is dark\n"});
}

TEST(PreviewRun, TheChannelFilterKeepsOtherChannelsFromThePlugin) {
    ScratchFolder folder;
    const std::string midi = writeDrumSong(folder);
    const std::string csv = folder.file("gates.csv"), page = folder.file("page.html");
    const RunResult run =
        runPreview({midi, "--octaves", "3-4", "--channels", "1-9,11-16", "--csv", csv, "--html", page, "--verbose"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Only channel 1 reaches the plug-in, so Octave 3 has nothing but its opening rows. In Octave
    // 4, note 48 is key 0 and note 50 is key 2. At sample 48000 one ends and the other starts, and
    // the two rows stand in order of key.
    EXPECT_EQ(readText(csv), "sample,octave,key,level\n" + initialRows(3) + initialRows(4) +
                                 "24000,4,0,1\n48000,4,0,0\n48000,4,2,1\n60000,4,2,0\n");
    expectLines(run.out,
                {"\nchannel filter: --channels 1-9,11-16 in front of the first instance: 4 of the 10 channel messages passed, "
                 "6 held back\n",
                 "\nOctave 3: notes 36-47 (C2 to B2), none of the 2 note-ons\n", "\nadvice: --octave 4 lights all 2 note-ons\n",
                 "\nforward checks: passed: each of the 2 instances forwarded each of the 4 messages it was given once",
                 "\nend of the chain: all 4 of the file's messages left the last instance"});
    EXPECT_EQ(run.out.find("\ndrums:"), std::string::npos) << run.out;
    EXPECT_NE(readText(page).find("channels 1-9,11-16"), std::string::npos) << "the page names the filter";

    // Only channel 10: the drums alone, and the forwards checked against them.
    const RunResult drums = runPreview({midi, "--channels", "10", "--csv", csv});
    ASSERT_EQ(drums.code, 0) << drums.err;
    EXPECT_EQ(readText(csv), "sample,key,level\n" + initialRows() + "24000,0,1\n36000,0,0\n36000,2,1\n48000,2,0\n48000,6,1\n60000,6,0\n");
    expectLines(drums.out, {"6 of the 10 channel messages passed, 4 held back", "forwarded each of the 6 messages it was given"});
}

TEST(PreviewRun, AdviceOnlyPrintsTheWindowsForAScript) {
    ScratchFolder folder;
    const std::string midi = writeDrumSong(folder);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The filter applies before the advice is worked out: the whole song needs Octaves 3 and 4,
    // without the drums only 4 is left, and channels 2 to 9 hold no note at all, which prints
    // "none" and still counts as success.
    const std::vector<Case> cases = {
        {{midi}, "3-4\n"},
        {{midi, "--channels", "1-9,11-16"}, "4-4\n"},
        {{midi, "--channels", "2-9"}, "none\n"},
        {{writeSmallSong(folder)}, "3-4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.push_back("--advice-only");
        // The advice is the file's alone: no plug-in file is needed for it.
        const RunResult run = runPreview(args, folder.file("no plug-in here.so"));
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(ChannelFilter, ParsesListsAndLetsSystemMessagesPass) {
    struct Case {
        const char* list;
        uint16_t channels;
    };
    // Bit n - 1 of the mask stands for channel n. Leaving out channel 10 clears bit 9: 0xFFFF -
    // 0x0200 = 0xFDFF. A channel named twice sets its bit once, the order of the items does not
    // matter, leading zeros are accepted, and the list is kept as it was typed for the reports.
    for (const Case& c : std::vector<Case>{{"1-9,11-16", 0xFDFF}, {"10", 0x0200}, {"1,3,3", 0x0005}, {"1-16", 0xFFFF},
                                           {"16,1", 0x8001}, {"02-03", 0x0006}}) {
        SCOPED_TRACE(c.list);
        const yptool::Expected<yppreview::ChannelFilter> filter = yppreview::parseChannelList(c.list);
        ASSERT_TRUE(filter) << filter.error();
        EXPECT_EQ(filter->channels, c.channels);
        EXPECT_EQ(filter->list, c.list);
        // Any list that was given makes the filter active, even 1-16, which holds nothing back.
        // The filter without a list, tested at the end, is not active.
        EXPECT_TRUE(filter->active());
    }
    const yppreview::ChannelFilter onlyFirst = *yppreview::parseChannelList("1");
    yppreview::Schedule schedule;
    // The status is the lowest byte. 0x90 and 0xB0 are on channel 1 and pass; 0x99 is on channel
    // 10 and 0xC1 on channel 2, so these two are removed, which is the 2 returned below. 0xF8 and
    // 0xFE are system messages, whose low four bits name no channel; read as one they would be 9
    // and 15, and both would be lost.
    schedule.messages = {{0, 0x402490}, {1, 0x402499}, {2, 0xF8}, {3, 0x0000FE}, {4, 0x0040B0}, {5, 0x00C1}};
    EXPECT_EQ(yppreview::applyChannelFilter(onlyFirst, schedule), 2u);
    std::vector<int64_t> kept;
    // The clocks differ from message to message, so they show which messages were kept and that
    // they are still in order.
    for (const yppreview::TimedMessage& m : schedule.messages) kept.push_back(m.clock);
    EXPECT_EQ(kept, (std::vector<int64_t>{0, 2, 3, 4}));
    EXPECT_FALSE(yppreview::ChannelFilter{}.active());
}

// Counts of none and of one, the windows at the ends of the keyboard, and each window named for the
// notes that exist: each line of the report as it must read.
TEST(PreviewRun, TheReportSaysNoneAndOneAndTheEndsOfTheKeyboardExactly) {
    ScratchFolder folder;
    // One tick a quarter note at the default tempo makes a tick half a second, so a note of one
    // tick prints as 0.500 s. The events are passed in as a function, which lets each song be
    // written in one line.
    auto songFile = [&](const std::string& name, const std::function<void(ypmidi::TrackBuilder&)>& events) {
        SmfBuilder song(0, 1);
        events(song.addTrack());
        const std::string path = folder.file(name);
        EXPECT_TRUE(ypmidi::writeBytes(path, song.bytes()));
        return path;
    };
    const std::string silent = songFile("silent.mid", [](ypmidi::TrackBuilder& t) { t.endOfTrack(); });
    // Note 127 is G, key 7, of Octave 10, and the highest MIDI note, so the keys above it and all
    // of Octave 11 have no note name. It starts at sample 0, so its level there belongs to the
    // opening rows and only its end counts as a gate change.
    const std::string top = songFile("top.mid", [](ypmidi::TrackBuilder& t) { t.noteOn(0, 0, 127, 90).noteOff(1, 0, 127).endOfTrack(); });
    const std::string program = songFile("program.mid", [](ypmidi::TrackBuilder& t) { t.programChange(0, 0, 5).endOfTrack(); });
    // One note on channel 1 and one on channel 10, in different windows. The report then has to
    // use the singular in the drums line and in the advice without the drums, while the advice for
    // the whole song still counts two.
    const std::string low = songFile("low.mid", [](ypmidi::TrackBuilder& t) {
        t.noteOn(0, 0, 0, 90).noteOn(0, 9, 20, 90).noteOff(1, 0, 0).noteOff(0, 9, 20).endOfTrack();
    });
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // each a whole line of the report
    };
    const std::string csv = folder.file("gates.csv");
    const std::vector<Case> cases = {
        {"a song without messages, in blocks of one sample",
         {silent, "--block", "1", "--verbose", "--csv", csv},
         {"song: " + silent + ", 0.000 s, no note-ons, no channel messages", "channels used: none",
          "file: format 0, 1 track, 1 tick per quarter note; no sysex events and 1 meta event, not delivered",
          "Octave 3: notes 36-47 (C2 to B2), no note-ons", "advice: no Octave choice lights anything in this file",
          "forward check: passed: the plug-in was given no message, and sent none out", "wrote " + csv + " (no gate changes)"}},
        {"one note-on at the top of the keyboard, over the last two windows",
         {top, "--octaves", "10-11", "--channels", "1", "--verbose", "--csv", csv},
         {"song: " + top + ", 0.500 s, 1 note-on, on note 127 (G9), 2 channel messages", "channels used: 1 (1 note-on)",
          "channel filter: --channels 1 in front of the first instance: all 2 channel messages passed, none held back",
          "Octave 10: notes 120-127 (C9 to G9), the one note-on", "G    G9            1     0.500",
          "G#   -             0     0.000", "B    -             0     0.000",
          "Octave 11: no MIDI note reaches it (notes end at 127), not the one note-on", "C    -             0     0.000",
          "outside Octaves 10-11: not the one note-on", "advice: --octave 10 lights the one note-on",
          "forward checks: passed: each of the 2 instances forwarded each of the 2 messages it was given once, unchanged, at its "
          "clock, and they left the chain's MIDI Out in order",
          "end of the chain: all 2 of the file's messages left the last instance once each, at their clock, in order",
          "wrote " + csv + " (1 gate change)"}},
        {"one message, one instance and a chain of two",
         {program, "--octaves", "3-4", "--channels", "1"},
         {"song: " + program + ", 0.000 s, no note-ons, 1 channel message", "channels used: 1 (no note-ons)",
          "channel filter: --channels 1 in front of the first instance: the song's one channel message passed",
          "forward checks: passed: each of the 2 instances forwarded the one message it was given once, unchanged, at its clock, "
          "and it left the chain's MIDI Out"}},
        {"one message through one instance", {program, "--channels", "2"},
         {"channel filter: --channels 2 in front of the first instance: the song's one channel message was held back",
          "forward check: passed: the plug-in was given no message, and sent none out"}},
        {"the lowest window, and one of two note-ons a drum",
         {low, "--octave", "0"},
         {"song: " + low + ", 0.500 s, 2 note-ons from note 0 (C-1) to note 20 (G#0), 4 channel messages",
          "channels used: 1 (1 note-on), 10 (1 note-on)", "Octave 0: notes 0-11 (C-1 to B-1), 1 of the 2 note-ons",
          "C    C-1           1     0.500", "outside Octave 0: 1 of the 2 note-ons (1 above note 11)",
          "drums: 1 of the 2 note-ons is on channel 10 (General MIDI drums, which light keys too); without them: --octave 0 "
          "lights the one note-on (--channels 1-9,11-16 leaves them out)",
          "advice: --octave 0 lights the most (1 of 2 note-ons); --octaves 0-1 lights all that can light"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runPreview(c.args);
        ASSERT_EQ(run.code, 0) << run.err;
        // A newline is put in front of the output so that its first line can be matched too. With
        // one on each side, a line that merely contains the expected text does not pass, which is
        // the point where the wording changes between none, one and several.
        for (const std::string& line : c.lines)
            EXPECT_NE(("\n" + run.out).find("\n" + line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n" << run.out;
    }
}

// A file cut short plays up to the cut, with one warning line; the same song in a RIFF wrapper plays
// as the song.
TEST(PreviewRun, PlaysAFileCutShortUpToTheCutAndARiffMidiFile) {
    ScratchFolder folder;
    const std::vector<uint8_t> song = smallSong();
    const std::string whole = writeSmallSong(folder);
    const std::string cut = folder.file("cut.mid"), rmi = folder.file("small.rmi");
    // Up to and with the note-off of key C at 1 s: the notes after it are not there.
    ASSERT_TRUE(ypmidi::writeBytes(cut, {song.begin(), song.begin() + 53}));
    ASSERT_TRUE(ypmidi::writeBytes(rmi, ypmidi::riffMidi(song)));
    const RunResult run = runPreview({cut, "--csv", folder.file("cut.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    // A cut file is a warning and not a refusal: the code stays 0, and the single line on the
    // error stream says where the file ends and how much of the song that leaves, here to C's
    // note-off at tick 960.
    EXPECT_EQ(run.err, "yolta-preview: warning: " + cut + ": cut short at byte 53, in track 1 of 1 (31 of its 54 bytes are there); "
                       "the song is read up to there (1.000 s)\n");
    // E's note-off lies after the cut, so the key stays on and gets no closing row; the end of the
    // play does not add one.
    EXPECT_EQ(readText(folder.file("cut.csv")), "sample,key,level\n" + initialRows() + "24000,0,1\n36000,4,1\n48000,0,0\n");
    const RunResult advice = runPreview({cut, "--advice-only"});
    EXPECT_EQ(advice.out, "3-4\n") << "the warning goes to stderr, the advice alone to stdout";
    EXPECT_EQ(advice.err, run.err);

    const RunResult wrapped = runPreview({rmi, "--csv", folder.file("rmi.csv"), "--verbose"});
    ASSERT_EQ(wrapped.code, 0) << wrapped.err;
    EXPECT_EQ(wrapped.err, "");
    // The wrapper is named in the file line, while its gate changes must equal those of the bare
    // song. The bare song is played into a CSV of its own for that comparison.
    EXPECT_NE(wrapped.out.find("\nfile: format 0 in a RIFF wrapper (.rmi), 1 track, "), std::string::npos) << wrapped.out;
    ASSERT_EQ(runPreview({whole, "--csv", folder.file("mid.csv")}).code, 0);
    EXPECT_EQ(readText(folder.file("rmi.csv")), readText(folder.file("mid.csv")));
}

// Every prefix of a good file is played up to its cut with one warning line, or refused with one line
// (a cut inside the header leaves nothing to play); never half played.
TEST(PreviewRun, EveryCutOfAFileEndsCleanly) {
    ScratchFolder folder;
    const std::vector<uint8_t> song = smallSong();
    const std::string path = folder.file("cut.mid");
    // Goes through the lengths 0 to 75 and leaves out the whole file, which has nothing cut off
    // and so would give no warning. Most cuts fall inside an event, in a delta time, between
    // status and data or in the title.
    for (size_t length = 0; length < song.size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(ypmidi::writeBytes(path, {song.begin(), song.begin() + std::ptrdiff_t(length)}));
        const RunResult run = runPreview({path, "--csv", folder.file("out.csv")});
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        if (run.code == 0) {
            // The byte in the warning must be the length of the prefix, wherever in an event the
            // cut falls, and the CSV must have been written in full form from its header row on.
            EXPECT_EQ(run.err.rfind("yolta-preview: warning: " + path + ": cut short at byte " + std::to_string(length) + ", ", 0), 0u)
                << run.err;
            EXPECT_EQ(readText(folder.file("out.csv")).rfind("sample,key,level\n", 0), 0u);
            // Removed after each play, so that the check in the other branch could not take the
            // CSV of an earlier length for output of a refused run.
            std::filesystem::remove(folder.file("out.csv"));
        } else {
            EXPECT_EQ(run.code, 1);
            // The file header is 14 bytes and the track's header 8, so from 22 bytes on a track
            // has begun and the file must play, even at 22 itself, where not a single event is
            // present.
            EXPECT_LT(length, 22u) << "refused only where no track has begun";
            EXPECT_FALSE(std::filesystem::exists(folder.file("out.csv")));
        }
    }
}

}  // namespace
}  // namespace yppreviewtest
