// The stacked piano roll drawn straight from a SongView: each window's keys land on their own rows,
// the highest note on top, and each window's idle notices in its own strip.
#include <gtest/gtest.h>

#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "tools/preview/outputs/piano_roll.h"
#include "tools/preview/outputs/roll_style.h"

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

    auto at = [&](double seconds, int y) { return image.at(layout.plotLeft + layout.columnOf(int64_t(seconds * 1000)), y); };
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
        EXPECT_TRUE(image.rgb() == plain.rgb()) << title;
    }
    EXPECT_FALSE(draw("demo ?? ? ?.mid!").rgb() == plain.rgb()) << "the title is drawn";
}

// Decoded by another decoder, the palette PNG is the picture drawn whole, pixel for pixel, whatever
// the bands it was drawn and written in: three windows, held keys, and idle spans that cover parts of
// columns, which give the strip shades of its own.
TEST(PianoRoll, WritesThePicturePixelForPixelInAnyBands) {
    const std::vector<GateChange> low = gates({{1000, 0, 1}, {2000, 0, 0}, {2500, 7, 1}});
    const std::vector<GateChange> high = gates({{0, 4, 1}, {3900, 4, 0}});
    const std::vector<SampleSpan> none, idle = {{0, 3}, {17, 40}, {333, 999}, {1500, 1501}, {3000, 4000}};
    yppreview::SongView view;
    view.title = "bands";
    view.settings = "1000 Hz";
    view.sampleRate = 1000;
    view.samples = 4000;
    view.fileEnd = 3500;
    view.windows = {{2, &low, &idle}, {3, &low, &none}, {5, &high, &idle}};
    const yppreview::RollLayout layout = yppreview::rollLayout(view);
    const yppreview::Image whole = yppreview::renderRoll(view, layout);
    const std::vector<uint8_t> expected = whole.rgb();
    ASSERT_GT(whole.palette.size(), 20u);
    for (const int bandRows : {1, 7, 32, layout.height, layout.height + 5}) {
        SCOPED_TRACE(testing::Message() << "bands of " << bandRows << " rows");
        const yptool::Expected<std::string> png = yppreview::rollPng(view, layout, bandRows);
        ASSERT_TRUE(png) << png.error();
        ASSERT_GT(png->size(), 26u);
        EXPECT_EQ(png->substr(12, 4), "IHDR");
        EXPECT_EQ(int((*png)[24]), 8) << "bit depth";
        EXPECT_EQ(int((*png)[25]), 3) << "colour type: palette";
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png->data()), int(png->size()),
                                                      &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, layout.width);
        EXPECT_EQ(height, layout.height);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels)) << "the decoded pixels differ";
        stbi_image_free(pixels);
    }
}

// Each colour once, in the order it was first asked for; once 256 are in, the nearest of them.
TEST(Palette, KeepsEachColourOnceAndGivesTheNearestOnceFull) {
    yppreview::Palette palette;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(palette.indexOf({uint8_t(i), 0, 0}), i);
    EXPECT_EQ(palette.indexOf({5, 0, 0}), 5);
    EXPECT_EQ(palette.indexOf({200, 1, 0}), 200);
    EXPECT_EQ(palette.indexOf({0, 0, 2}), 0);
    EXPECT_EQ(palette.indexOf({255, 255, 255}), 255);
    EXPECT_EQ(palette.colours().size(), 256u);
    EXPECT_EQ(palette.colours()[77], (Rgb{77, 0, 0}));
}

// The same table as the page's (page_logic.test.js), so that both axes read alike.
TEST(RollStyle, WritesTimesAsTheClockDoes) {
    struct Case {
        double seconds, step;
        const char* label;
    };
    const std::vector<Case> cases = {{0, 1, "0:00"}, {5, 5, "0:05"}, {90, 10, "1:30"}, {599.6, 1, "10:00"}, {3599, 60, "59:59"},
                                     {3600, 600, "1:00:00"}, {5400, 1800, "1:30:00"}, {7200, 3600, "2:00:00"}, {0.5, 0.5, "0:00.5"},
                                     {61.2, 0.2, "1:01.2"}, {0.3 * 3, 0.1, "0:00.9"}, {12.34, 0.02, "0:12.34"}, {0.05, 0.05, "0:00.05"},
                                     {3725.5, 0.5, "1:02:05.5"}, {-0.001, 1, "0:00"}};
    for (const Case& c : cases) EXPECT_EQ(yppreview::timeLabel(c.seconds, c.step), c.label) << c.seconds << " s at a " << c.step << " s step";
    struct Place {
        double x, width, placed;
    };
    for (const Place& p : std::vector<Place>{{100, 30, 100}, {40, 30, 54}, {990, 30, 970}, {960, 50, 950}, {54, 946, 54}})
        EXPECT_EQ(yppreview::placeLabel(p.x, p.width, 54, 1000), p.placed) << p.width << " wide at " << p.x;
    struct Stride {
        double pixels, min;
        int stride;
    };
    for (const Stride& b : std::vector<Stride>{{50, 40, 1}, {40, 40, 1}, {39.9, 40, 2}, {10, 40, 4}, {1, 40, 64}, {0.01, 14, 2048}, {0, 14, 1 << 24}})
        EXPECT_EQ(yppreview::barStride(b.pixels, b.min), b.stride) << "bars " << b.pixels << " px apart";
}

// Bars and beats from the song view: a bar line at each bar, a beat line at each beat between, the
// numbers above the rows; and the time labels, the last one near the right edge included, inside the plot.
TEST(PianoRoll, DrawsBarsBeatsAndTheTimeAxisInside) {
    const std::vector<GateChange> held = gates({});
    const std::vector<SampleSpan> none;
    yppreview::SongView view;
    view.title = "bars";
    view.sampleRate = 1000;
    view.samples = 16050;  // the last tick, at 16 s, lies 5 pixels from the plot's right edge
    view.windows = {{3, &held, &none}};
    view.beats = {{0, 500, 8, 4, 1, 0}, {4000, 1000, 12, 3, 3, 0}};  // 4/4 at 120, then 3/4 at 60 from bar 3
    const yppreview::RollLayout layout = yppreview::rollLayout(view);
    const yppreview::Image image = yppreview::renderRoll(view, layout);
    ASSERT_GT(layout.barsTop, 0);
    const int y = layout.rowTop(5) + layout.rowHeight / 2;
    auto at = [&](int64_t sample, int row) { return image.at(layout.plotLeft + layout.columnOf(sample), row); };
    for (const int64_t bar : {0, 2000, 4000, 7000, 10000, 13000}) EXPECT_EQ(at(bar, y), yppreview::kBarLine) << "bar at " << bar;
    for (const int64_t beat : {500, 1000, 2500, 5000, 6000, 8000, 15000}) EXPECT_EQ(at(beat, y), yppreview::kBeatLine) << "beat at " << beat;
    EXPECT_NE(at(750, y), yppreview::kBeatLine);
    auto inkIn = [&](int x0, int x1, int y0, int y1, Rgb ink) {
        int count = 0;
        for (int yy = y0; yy < y1; ++yy)
            for (int x = x0; x < x1; ++x) count += image.at(x, yy) == ink;
        return count;
    };
    const int plotRight = layout.plotLeft + layout.plotWidth;
    EXPECT_GT(inkIn(layout.plotLeft + layout.columnOf(10000), layout.plotLeft + layout.columnOf(10000) + 20, layout.barsTop, layout.rowsTop,
                    yppreview::kFaintText), 0) << "bar 5 is numbered";
    EXPECT_GT(inkIn(plotRight - 60, plotRight, layout.axisTop + 8, layout.height, yppreview::kText), 0) << "the last time is labelled";
    EXPECT_EQ(inkIn(plotRight, image.width, layout.axisTop + 8, layout.height, yppreview::kText), 0) << "and not cut at the edge";
}

}  // namespace
}  // namespace yppreviewtest
