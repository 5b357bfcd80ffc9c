// Where a window's key is dark while a note of the file still sounds on it, from the notes and the
// window's gates, and the report's line about it.
#include <gtest/gtest.h>

#include <vector>

#include "tools/preview/analysis/dark_keys.h"

namespace yppreview {
// It stands in DarkSpan's own namespace because GoogleTest finds PrintTo by argument-dependent
// lookup; from the test's namespace it would not be found, and a failure would show raw bytes.
void PrintTo(const DarkSpan& span, std::ostream* out) { *out << "{" << span.from << ", " << span.to << ", key " << span.key << "}"; }
}  // namespace yppreview

namespace yppreviewtest {
namespace {

using yppreview::DarkSpan;
using yppreview::GateChange;
using yppreview::SoundingNote;

TEST(DarkKeys, AreWhereANoteSoundsWhileItsKeyIsDark) {
    struct Case {
        const char* name;
        std::vector<SoundingNote> notes;  // on, off, channel, note, velocity
        std::vector<GateChange> gates;    // of Octave 3 (notes 36 to 47)
        std::vector<DarkSpan> dark;
    };
    // A key is its note less 36 here, so note 40 is key 4. A span ends at the sample after its
    // last dark one: in the second case the key goes dark at 100 while the other channel's note
    // sounds up to 150, which gives {100, 150, 4}. A key without any gate change counts as dark
    // from sample 0, as the last case shows, where the order of the spans also differs from that
    // of the notes.
    const std::vector<Case> cases = {
        {"one note, its key held all along", {{0, 100, 0, 36, 90}}, {{0, 0, 1}, {100, 0, 0}}, {}},
        {"the same key on two channels: the first note-off darkens it", {{0, 100, 0, 40, 90}, {50, 150, 1, 40, 90}},
         {{0, 4, 1}, {100, 4, 0}}, {{100, 150, 4}}},
        {"an on and an off at one clock: the new note sounds on a dark key", {{0, 100, 0, 47, 90}, {100, 200, 0, 47, 90}},
         {{0, 11, 1}, {100, 11, 0}}, {{100, 200, 11}}},
        {"two notes in one dark stretch make one span", {{0, 100, 0, 38, 90}, {10, 300, 1, 38, 90}, {20, 250, 2, 38, 90}},
         {{0, 2, 1}, {100, 2, 0}}, {{100, 300, 2}}},
        {"lit again, then dark again", {{0, 100, 0, 38, 90}, {50, 400, 1, 38, 90}, {200, 300, 0, 38, 90}},
         {{0, 2, 1}, {100, 2, 0}, {200, 2, 1}, {300, 2, 0}}, {{100, 200, 2}, {300, 400, 2}}},
        {"a key still held at the last change is held to the end", {{0, 1000, 0, 36, 90}}, {{500, 0, 1}}, {{0, 500, 0}}},
        {"notes of other windows count for nothing here", {{0, 100, 0, 35, 90}, {0, 100, 0, 48, 90}}, {}, {}},
        {"by start, then key", {{10, 20, 0, 45, 90}, {10, 20, 0, 37, 90}, {0, 5, 0, 46, 90}}, {},
         {{0, 5, 10}, {10, 20, 1}, {10, 20, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(yppreview::darkSpans(c.notes, {3, &c.gates, nullptr}, 1000), c.dark);
    }
}

TEST(DarkKeys, TheReportCountsEachWindowsSpansAndTheirTime) {
    const std::vector<GateChange> gates;
    yppreview::SongView view;
    view.sampleRate = 1000;
    // At 1000 samples a second, one sample is a millisecond: 500 + 10 samples make the 0.510 s of
    // Octave 3. Octave 2 has no span and must not appear in the line.
    view.windows = {{2, &gates, nullptr}, {3, &gates, nullptr, {{100, 600, 4}, {700, 710, 0}}}, {4, &gates, nullptr, {{0, 1, 0}}}};
    EXPECT_EQ(yppreview::darkKeysLine(view),
              "dark keys: Octave 3: 2 spans, 0.510 s; Octave 4: 1 span, 0.001 s. A note of the file still sounds there while its "
              "key is dark: the plug-in turns a key off at its note-off, whatever else holds it (the same key held twice, on two "
              "channels or tracks)");
    // With no span in any window the line says so in words, without counts or the explanation.
    view.windows = {{2, &gates, nullptr}};
    EXPECT_EQ(yppreview::darkKeysLine(view), "dark keys: none: no note of the file sounds while its key is dark");
}

}  // namespace
}  // namespace yppreviewtest
