// The stacked piano roll drawn straight from a SongView: each window's keys land on their own rows,
// the highest note on top, and each window's idle notices in its own strip.
#include <gtest/gtest.h>

#include <vector>

#include "tools/preview/outputs/piano_roll.h"

namespace yppreviewtest {
namespace {

using yppreview::GateChange;
using yppreview::Rgb;
using yppreview::SampleSpan;

// Every key's level at sample 0, then the given changes.
std::vector<GateChange> gates(std::vector<GateChange> changes) {
    std::vector<GateChange> all;
    for (int k = 0; k < 12; ++k) all.push_back({0, k, 0});
    all.insert(all.end(), changes.begin(), changes.end());
    return all;
}

TEST(PianoRoll, StacksTheWindowsHighestNoteOnTop) {
    // Three windows, Octave 2, 3 and 5 (not a run), 4 s at 1000 Hz; each window holds one key in its
    // own second, and only the middle window has an idle span.
    const std::vector<GateChange> low = gates({{1000, 0, 1}, {2000, 0, 0}});      // note 24, second 1
    const std::vector<GateChange> middle = gates({{2000, 11, 1}, {3000, 11, 0}}); // note 47, second 2
    const std::vector<GateChange> high = gates({{0, 4, 1}, {1000, 4, 0}});         // note 64, second 0
    const std::vector<SampleSpan> none, idle = {{3000, 4000}};
    yppreview::SongView view;
    view.title = "stack";
    view.sampleRate = 1000;
    view.samples = 4000;
    view.windows = {{2, &low, &none}, {3, &middle, &idle}, {5, &high, &none}};
    const yppreview::RollLayout layout = yppreview::rollLayout(view);
    const yppreview::Image image = yppreview::renderRoll(view, layout);
    ASSERT_EQ(image.width, layout.width);
    ASSERT_EQ(image.height, layout.height);

    EXPECT_EQ(layout.rows, 36);
    EXPECT_EQ(layout.rowTop(35), layout.rowsTop) << "the highest window's B is the top row";
    EXPECT_GT(layout.rowTop(0), layout.rowTop(12)) << "the lowest window's C is below the next window";
    EXPECT_GT(layout.idleTop, layout.rowTop(0)) << "the idle strips lie below the rows";
    EXPECT_LT(layout.idleStripTop(2), layout.idleStripTop(0));
    EXPECT_LT(layout.idleStripTop(0) + layout.idleHeight, layout.axisTop);

    auto at = [&](double seconds, int y) {
        const uint8_t* p = image.pixel(layout.plotLeft + layout.columnOf(int64_t(seconds * 1000)), y);
        return Rgb{p[0], p[1], p[2]};
    };
    auto row = [&](int window, int key) { return layout.rowTop(12 * window + key) + layout.rowHeight / 2; };
    struct Cell {
        int window, key;
        double seconds;
        bool held;
    };
    const std::vector<Cell> cells = {
        {0, 0, 1.5, true},  {0, 0, 0.5, false}, {0, 0, 2.5, false}, {1, 0, 1.5, false}, {2, 0, 1.5, false},
        {1, 11, 2.5, true}, {0, 11, 2.5, false}, {2, 11, 2.5, false}, {1, 10, 2.5, false},
        {2, 4, 0.5, true},  {1, 4, 0.5, false}, {0, 4, 0.5, false}, {2, 5, 0.5, false},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(testing::Message() << "window " << cell.window << " key " << cell.key << " at " << cell.seconds);
        EXPECT_EQ(at(cell.seconds, row(cell.window, cell.key)) == yppreview::kHeldColour, cell.held);
    }
    auto strip = [&](int window) { return layout.idleStripTop(window) + layout.idleHeight / 2; };
    EXPECT_EQ(at(3.5, strip(1)), yppreview::kIdleColour);
    EXPECT_NE(at(3.5, strip(0)), yppreview::kIdleColour);
    EXPECT_NE(at(3.5, strip(2)), yppreview::kIdleColour);
    EXPECT_NE(at(2.5, strip(1)), yppreview::kIdleColour);
}

TEST(PianoRoll, NamesTheWindows) {
    const std::vector<GateChange> empty = gates({});
    const std::vector<SampleSpan> none;
    struct Case {
        std::vector<int> octaves;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{3}, "Octave 3: notes 36-47 (C2 to B2)"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "Octaves 0-10: notes 0-127 (C-1 to G9)"},
        {{11}, "Octave 11: no MIDI note reaches it (notes end at 127)"},
        {{2, 4}, "Octaves 2, 4"},
    };
    for (const Case& c : cases) {
        yppreview::SongView view;
        for (int octave : c.octaves) view.windows.push_back({octave, &empty, &none});
        EXPECT_EQ(yppreview::windowsLine(view), c.line);
    }
}

// The built-in font has printable ASCII only: a title in another script (a file's name) draws each of
// its characters as one '?', and nothing outside the font is looked up.
TEST(PianoRoll, DrawsEachCharacterOutsideTheFontAsOneQuestionMark) {
    const std::vector<GateChange> held = gates({{100, 0, 1}, {900, 0, 0}});
    const std::vector<SampleSpan> none;
    auto draw = [&](const std::string& title) {
        yppreview::SongView view;
        view.title = title;
        view.sampleRate = 1000;
        view.samples = 1000;
        view.windows = {{3, &held, &none}};
        return yppreview::renderRoll(view, yppreview::rollLayout(view));
    };
    const yppreview::Image plain = draw("demo ?? ? ?.mid?");
    for (const std::string& title : {std::string("demo \xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC \xF0\x9F\x98\x80.mid\t"),
                                     std::string("demo \xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC \xF0\x9F\x98\x80.mid\x7F")}) {
        const yppreview::Image image = draw(title);
        EXPECT_EQ(image.width, plain.width);
        EXPECT_TRUE(image.rgb == plain.rgb) << title;
    }
    EXPECT_FALSE(draw("demo ?? ? ?.mid!").rgb == plain.rgb) << "the title is drawn";
}

}  // namespace
}  // namespace yppreviewtest
