// The file's bars and beats from its tempo map and time signatures, as the roll draws them: each beat's
// sample, bar and place in the bar, read back from the runs.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tools/midi/midi_writer.h"
#include "tools/preview/analysis/meter.h"

namespace yppreviewtest {
namespace {

// Bars count from 1 and beats within a bar from 0. The defaulted equality compares samples
// exactly, with no tolerance, so the cases use positions that come out as whole samples.
struct Beat {
    double sample;
    int bar, beat;
    bool operator==(const Beat&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the beats with it when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Beat& b) { return out << "{" << b.sample << ", bar " << b.bar << ", beat " << b.beat << "}"; }

std::vector<Beat> beatsOf(const std::vector<yppreview::BeatRun>& runs) {
    std::vector<Beat> beats;
    // A run may start inside a bar, so firstBeat is added before dividing: with 4 beats to a bar
    // and firstBeat 2, i = 2 gives 4 / 4 = 1 bar further on and 4 % 4 = beat 0.
    for (const yppreview::BeatRun& run : runs)
        for (int i = 0; i < run.beats; ++i)
            beats.push_back({run.from + i * run.step, run.firstBar + (run.firstBeat + i) / run.beatsPerBar, (run.firstBeat + i) % run.beatsPerBar});
    return beats;
}

// A format 0 file of 480 ticks a quarter note whose conductor events come from the caller.
ypmidi::MidiFile songWith(void (*conductor)(ypmidi::TrackBuilder&), uint16_t division = 480) {
    ypmidi::SmfBuilder song(0, division);
    ypmidi::TrackBuilder& track = song.addTrack();
    conductor(track);
    // Delta 0 ends the track at the last conductor event, so how far the beats go comes from the
    // end passed to beatRuns.
    track.endOfTrack(0);
    yptool::Expected<ypmidi::MidiFile> file = ypmidi::readMidi(song.bytes());
    EXPECT_TRUE(file) << file.error();
    return *file;
}

// The denominator is given as a power of two: 6 and 3 mean 6/8.
void timeSignature(ypmidi::TrackBuilder& track, uint32_t delta, uint8_t numerator, uint8_t denominatorPower) {
    const std::array<uint8_t, 4> data{numerator, denominatorPower, 24, 8};
    track.meta(delta, 0x58, data);
}

TEST(Meter, CountsBarsAndBeatsThroughTempoAndTimeSignatureChanges) {
    struct Case {
        const char* name;
        void (*conductor)(ypmidi::TrackBuilder&);
        // The end is exclusive: with 3000, the beat due at sample 3000 is not listed.
        int64_t end;  // samples at 1000 Hz
        std::vector<Beat> beats;
        size_t runs;
    };
    // Deltas are ticks, and tempos are microseconds a quarter note. For the tempo change inside a
    // beat, tick 720 is sample 750; the 240 ticks left to the next beat take 500 samples at the
    // new tempo, which gives 1250.
    const std::vector<Case> cases = {
        {"no time signature: 4/4 at 120 quarter notes a minute", [](ypmidi::TrackBuilder&) {}, 3000,
         {{0, 1, 0}, {500, 1, 1}, {1000, 1, 2}, {1500, 1, 3}, {2000, 2, 0}, {2500, 2, 1}}, 1},
        {"half the speed from bar 2", [](ypmidi::TrackBuilder& t) { t.tempo(1920, 1000000); }, 4100,
         {{0, 1, 0}, {500, 1, 1}, {1000, 1, 2}, {1500, 1, 3}, {2000, 2, 0}, {3000, 2, 1}, {4000, 2, 2}}, 2},
        {"3/4, then 6/8 in eighths from bar 3", [](ypmidi::TrackBuilder& t) { timeSignature(t, 0, 3, 2); timeSignature(t, 2880, 6, 3); },
         4300, {{0, 1, 0}, {500, 1, 1}, {1000, 1, 2}, {1500, 2, 0}, {2000, 2, 1}, {2500, 2, 2}, {3000, 3, 0}, {3250, 3, 1},
                {3500, 3, 2}, {3750, 3, 3}, {4000, 3, 4}, {4250, 3, 5}}, 2},
        {"a new time signature inside a bar starts a bar", [](ypmidi::TrackBuilder& t) { timeSignature(t, 960, 2, 2); }, 2100,
         {{0, 1, 0}, {500, 1, 1}, {1000, 2, 0}, {1500, 2, 1}, {2000, 3, 0}}, 2},
        {"a tempo change inside a beat", [](ypmidi::TrackBuilder& t) { t.tempo(720, 1000000); }, 2600,
         {{0, 1, 0}, {500, 1, 1}, {1250, 1, 2}, {2250, 1, 3}}, 3},
        {"of two time signatures at one tick, the last", [](ypmidi::TrackBuilder& t) { timeSignature(t, 0, 7, 3); timeSignature(t, 0, 2, 1); },
         2100, {{0, 1, 0}, {1000, 1, 1}, {2000, 2, 0}}, 1},
        {"a time signature of 0 beats is none", [](ypmidi::TrackBuilder& t) { timeSignature(t, 0, 0, 2); }, 1100,
         {{0, 1, 0}, {500, 1, 1}, {1000, 1, 2}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<yppreview::BeatRun> runs = yppreview::beatRuns(songWith(c.conductor), 1000, c.end);
        EXPECT_EQ(beatsOf(runs), c.beats);
        // The expanded beats would match even if every beat had a run of its own, so the count is
        // checked too.
        EXPECT_EQ(runs.size(), c.runs) << "one run for each stretch of evenly spaced beats";
    }
}

TEST(Meter, HasNoBarsInSmpteTimeOrBeyondItsBound) {
    // SMPTE ticks divide seconds, not quarter notes, so there is no beat to count.
    EXPECT_TRUE(yppreview::beatRuns(songWith([](ypmidi::TrackBuilder&) {}, ypmidi::smpteDivision(25, 40)), 1000, 5000).empty());
    // A quarter note of one microsecond: far more beats than the bound in a second.
    const ypmidi::MidiFile fast = songWith([](ypmidi::TrackBuilder& t) { t.tempo(0, 1); });
    // One second holds a million such beats; past the bound the result is empty, not cut short.
    EXPECT_TRUE(yppreview::beatRuns(fast, 48000, 48000).empty());
    // An end kMaxBeats - 1 microseconds in stays just within the bound, so runs come back.
    EXPECT_FALSE(yppreview::beatRuns(fast, 48000, 48000 * (yppreview::kMaxBeats - 1) / 1000000).empty());
}

}  // namespace
}  // namespace yppreviewtest
