// How the preview was started decides what it does: typed, a song dropped on it, or double-clicked;
// and a dropped song's page, written beside the song and never over a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_writer.h"
#include "tools/preview/cli/launch.h"
#include "tools/preview/tests/preview_test_support.h"

namespace yppreviewtest {
namespace {

using yppreview::Launch;
using yppreview::LaunchKind;
using yptool::ConsoleKind;

TEST(Launch, TheArgumentsAndTheConsoleSayHowTheProgramWasStarted) {
    struct Case {
        std::vector<std::string> args;
        ConsoleKind console;
        LaunchKind kind;
        bool hold;
    };
    const std::string song = "C:\\Music\\song.mid";
    const std::vector<Case> cases = {
        {{song}, ConsoleKind::ownWindow, LaunchKind::droppedSong, true},
        {{"/home/a/-x.mid"}, ConsoleKind::ownWindow, LaunchKind::droppedSong, true},
        {{}, ConsoleKind::ownWindow, LaunchKind::startedAlone, true},
        {{"--help"}, ConsoleKind::ownWindow, LaunchKind::typed, true},
        {{"-"}, ConsoleKind::ownWindow, LaunchKind::typed, true},
        {{song, "--html", "song.html"}, ConsoleKind::ownWindow, LaunchKind::typed, true},
        {{song, "other.mid"}, ConsoleKind::ownWindow, LaunchKind::typed, true},
        {{"--", song}, ConsoleKind::ownWindow, LaunchKind::typed, true},
        {{song}, ConsoleKind::shared, LaunchKind::typed, false},
        {{}, ConsoleKind::shared, LaunchKind::typed, false},
        {{song}, ConsoleKind::none, LaunchKind::typed, false},
        {{}, ConsoleKind::none, LaunchKind::typed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " console " + std::to_string(int(c.console)));
        const Launch launch = yppreview::launchFor(c.args, c.console);
        EXPECT_EQ(launch.kind, c.kind);
        EXPECT_EQ(launch.holdWindow, c.hold);
    }
}

struct DropResult {
    int code;
    std::string out, err;
    std::vector<std::string> opened;  // the pages the browser was asked to open
};

DropResult drop(const std::string& song, yptool::Expected<void> browserAnswer = {}) {
    DropResult result;
    yppreview::RunContext context;
    context.defaultModule = yptest::pluginPath();
    context.openPage = [&](const std::string& page) {
        result.opened.push_back(page);
        return browserAnswer;
    };
    std::ostringstream out, err;
    result.code = yppreview::runDroppedSong(song, out, err, context);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// The demo song plays over the windows its advice names; its page goes beside it, under a free name.
TEST(DroppedSong, ItsPageGoesBesideItUnderAFreeNameAndOpens) {
    ScratchFolder folder;
    const std::string song = folder.file("demo song.mid");
    ASSERT_TRUE(ypmidi::writeBytes(song, ypmidi::demoMidiBytes()));
    const DropResult first = drop(song);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const std::string page = folder.file("demo song.html");
    EXPECT_EQ(first.opened, std::vector<std::string>{page});
    EXPECT_NE(first.out.find("\nplayed: Octaves 2-6, 5 chained instances"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\nwrote " + page + " ("), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\nopened " + page + " in your browser\n"), std::string::npos) << first.out;
    EXPECT_EQ(readText(page).rfind("<!DOCTYPE html>", 0), 0u);

    // The name is taken now: the next page goes beside it, and the first stays as it was.
    const std::string before = readText(page);
    const DropResult second = drop(song);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.opened, std::vector<std::string>{folder.file("demo song (2).html")});
    EXPECT_EQ(readText(page), before);
    EXPECT_EQ(readText(folder.file("demo song (2).html")), before);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"demo song.mid", "demo song.html", "demo song (2).html"}));
}

TEST(DroppedSong, AProblemIsOneLineAndWritesNothing) {
    ScratchFolder folder;
    const std::string text = folder.file("notes.txt");
    writeText(text, "not a song\n");
    const DropResult notASong = drop(text);
    EXPECT_EQ(notASong.code, 1);
    EXPECT_EQ(notASong.out, "");
    EXPECT_EQ(notASong.err, "yolta-preview: " + text + ": not a MIDI file (a Standard MIDI File begins with MThd, a RIFF MIDI file "
                            "with RIFF): save the song as a Standard MIDI File (.mid)\n");
    EXPECT_TRUE(notASong.opened.empty());
    EXPECT_EQ(folder.names(), std::set<std::string>{"notes.txt"});

    // A browser that cannot be started: the page is there all the same, and the line says what to do.
    const std::string song = folder.file("song");
    ASSERT_TRUE(ypmidi::writeBytes(song, ypmidi::demoMidiBytes()));
    const DropResult noBrowser = drop(song, yptool::Failure{"Windows has no program set to open .html pages"});
    EXPECT_EQ(noBrowser.code, 0);
    EXPECT_EQ(noBrowser.err, "yolta-preview: " + song + ".html: cannot open it in a browser: Windows has no program set to open "
                             ".html pages; open it by hand\n");
    EXPECT_EQ(readText(song + ".html").rfind("<!DOCTYPE html>", 0), 0u);

    // Every name beside the song taken: one line, and what to do.
    for (int n = 2; n <= 99; ++n) writeText(song + " (" + std::to_string(n) + ").html", "kept");
    const DropResult full = drop(song);
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "yolta-preview: " + song + ".html: cannot write: it and the names up to " + song +
                            " (99).html are all taken; copy the song into a folder of your own and drop the copy\n");
    EXPECT_TRUE(full.opened.empty());
    EXPECT_EQ(readText(song + " (99).html"), "kept");
}

}  // namespace
}  // namespace yppreviewtest
