// The player, the forward check and the gate recorder. The player tests load the built plug-in file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tests/plugin_fixture.h"
#include "tools/preview/player/gate_recorder.h"
#include "tools/preview/player/player.h"

namespace yppreview {

// Checks a single plug-in instance as it plays short MIDI schedules, then the two helpers that
// judge such a play. play() takes a schedule, settings and a Watch; the Watch keeps the position
// of each audio call and lets a GateRecorder turn the output streams into level changes, held
// times and idle spans. The tests compare these with the PlayResult, whose counts and ForwardCheck
// come from the player's side. The helpers are also driven by hand-written calls and streams,
// which need no plug-in.
void PrintTo(const GateChange& c, std::ostream* os) { *os << "{" << c.sample << ", " << c.key << ", " << c.level << "}"; }

namespace {

// A message is one word: status in the lowest byte, then note, then velocity. noteOn(36) is
// 0x00642490.
constexpr uint32_t noteOn(int note) { return 0x90u | uint32_t(note) << 8 | 100u << 16; }
constexpr uint32_t noteOff(int note) { return 0x80u | uint32_t(note) << 8 | 64u << 16; }
constexpr uint32_t allNotesOff = 0xB0u | 123u << 8;

// `clock` is the position in the whole play and `first` the offset inside the block, so `first`
// equals `clock` modulo the block size.
struct Segment {
    int64_t clock;
    int32_t first, count;
};

// Keeps every processEntry call the player reports and passes everything on to a gate recorder.
class Watch final : public PlayObserver {
public:
    // The call's position is noted before the recorder reads the streams; the pointers themselves
    // are not stored.
    void rendered(int64_t clock, int32_t first, int32_t count, const std::array<const float*, 12>& outputs) override {
        segments.push_back({clock, first, count});
        gates.rendered(clock, first, count, outputs);
    }
    void idleNotice(int64_t from, int64_t to) override { gates.idleNotice(from, to); }

    std::vector<Segment> segments;
    GateRecorder gates;
};

// The level changes after the twelve levels at sample 0, all off but `onAtStart`'s.
std::vector<GateChange> changesAfterStart(const GateRecorder& gates, int onAtStart) {
    const auto& all = gates.changes();
    // Not fatal, so the code below must cope with a shorter list and bounds both its loop and its
    // start iterator.
    EXPECT_GE(all.size(), 12u);
    for (int k = 0; k < 12 && size_t(k) < all.size(); ++k)
        EXPECT_EQ(all[size_t(k)], (GateChange{0, k, k == onAtStart ? 1 : 0}));
    // Skips the start levels, or everything if fewer than twelve entries exist.
    return {all.begin() + std::min<std::ptrdiff_t>(12, std::ptrdiff_t(all.size())), all.end()};
}

// Checks how blocks are cut. An event inside a block ends one call and starts the next at its own
// clock, so a gate can move at that exact sample whatever the block size.
TEST(Player, SplitsBlocksAtEventClocksAndCoversEveryBlock) {
    struct Case {
        const char* name;
        int32_t block;
        std::vector<TimedMessage> messages;
        std::vector<GateChange> expected;
        int onAtStart = -1;  // the key already on at sample 0
    };
    // Keys count from note 36, so notes 35 and 48 fall just outside the window on either side. For
    // the event at sample 0 the note-on is part of the start levels, given by `onAtStart`, and
    // only the release at 150 is listed as a change.
    const std::vector<Case> cases = {
        {"note inside a block", 256, {{300, noteOn(36)}, {1000, noteOff(36)}}, {{300, 0, 1}, {1000, 0, 0}}},
        {"small blocks", 64, {{300, noteOn(36)}, {1000, noteOff(36)}}, {{300, 0, 1}, {1000, 0, 0}}},
        {"one-sample blocks", 1, {{3, noteOn(47)}, {4, noteOff(47)}}, {{3, 11, 1}, {4, 11, 0}}},
        {"events on block boundaries", 100, {{100, noteOn(40)}, {200, noteOff(40)}}, {{100, 4, 1}, {200, 4, 0}}},
        {"event at sample 0", 100, {{0, noteOn(40)}, {150, noteOff(40)}}, {{150, 4, 0}}, 4},
        {"last sample of a block", 256, {{255, noteOn(37)}, {256, noteOff(37)}}, {{255, 1, 1}, {256, 1, 0}}},
        {"several events at one clock, in order",
         256,
         {{500, noteOn(36)}, {500, noteOn(38)}, {500, noteOff(36)}, {700, allNotesOff}},
         {{500, 2, 1}, {700, 2, 0}}},
        {"notes outside the window light nothing", 256, {{10, noteOn(35)}, {20, noteOn(48)}, {30, noteOff(48)}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule;
        schedule.messages = c.messages;
        PlaySettings settings;
        settings.blockSize = c.block;
        Watch watch;
        const PlayResult result = play(yptest::plugin(), schedule, settings, watch);
        ASSERT_EQ(result.error, "");

        // The calls cover [0, end) without gap or overlap, each inside one block at its own offset.
        int64_t next = 0;
        std::set<int64_t> starts;
        for (const Segment& s : watch.segments) {
            // Later checks build on `next`, so the first gap or overlap ends the test. With blocks
            // of 64, the event at 300 cuts [256, 320) into 44 and 20 samples.
            ASSERT_EQ(s.clock, next);
            EXPECT_EQ(s.first, s.clock % c.block);
            EXPECT_GT(s.count, 0);
            EXPECT_LE(s.first + s.count, c.block);
            next += s.count;
            starts.insert(s.clock);
        }
        EXPECT_EQ(next, result.endClock);
        EXPECT_EQ(result.endClock % c.block, 0);
        EXPECT_EQ(result.blocks, uint64_t(result.endClock / c.block));
        // Calls start at the block starts and at the events' clocks, nowhere else.
        std::set<int64_t> expectedStarts;
        // Duplicates vanish in the set: in the case with three events at 500, that clock is still
        // one start.
        for (int64_t b = 0; b < result.endClock; b += c.block) expectedStarts.insert(b);
        for (const TimedMessage& m : c.messages) expectedStarts.insert(m.clock);
        EXPECT_EQ(starts, expectedStarts);
        EXPECT_EQ(result.processCalls, watch.segments.size());
        // Every sample the player reported was written by the module, and the gates move exactly there.
        EXPECT_EQ(watch.gates.strangeSamples(), 0u);
        EXPECT_EQ(watch.gates.samples(), result.endClock);
        EXPECT_EQ(changesAfterStart(watch.gates, c.onAtStart), c.expected);
        EXPECT_TRUE(result.forwards.allMatched()) << result.forwards.firstProblem();
        // Compares the number delivered too, since a message that never reached the module could
        // not fail to match.
        EXPECT_EQ(result.forwards.deliveredCount(), c.messages.size());
    }
}

TEST(Player, CountsHostCallsAndChecksEveryForward) {
    Schedule schedule;
    schedule.messages = {{100, noteOn(36)}, {100, 0xC5u | 7u << 8}, {900, noteOff(36)}, {1500, 0xB0u | 64u << 8 | 127u << 16}};
    Watch watch;
    const PlayResult result = play(yptest::plugin(), schedule, PlaySettings{}, watch);
    ASSERT_EQ(result.error, "");
    // find() leaves the map unchanged, and an opcode without an entry counts as 0.
    auto count = [&](yp::HostOpcode opcode) {
        const auto found = result.callsByOpcode.find(int32_t(opcode));
        return found == result.callsByOpcode.end() ? uint64_t(0) : found->second;
    };
    // Three note or controller messages report the twelve outputs each; the program change does not.
    EXPECT_EQ(count(yp::HostOpcode::ReportPinState), 36u);
    EXPECT_EQ(count(yp::HostOpcode::QueryClock), 36u);
    EXPECT_EQ(count(yp::HostOpcode::EmitMidi), 4u);
    EXPECT_EQ(count(yp::HostOpcode::QueryPinCount), 1u);
    EXPECT_EQ(count(yp::HostOpcode::ProcessEntryChanged), 1u);
    // The total depends on the length of play, so the observer's count serves as the reference.
    EXPECT_EQ(count(yp::HostOpcode::Idle), watch.gates.idleNotices());
    EXPECT_TRUE(result.forwards.allMatched()) << result.forwards.firstProblem();
    EXPECT_EQ(result.forwards.deliveredCount(), 4u);
}

// Play goes on past the last message until the idle notice has followed it, then for the tail.
TEST(Player, PlaysTheTailAfterTheIdleNotice) {
    Schedule schedule;
    schedule.messages = {{1000, noteOn(36)}, {1200, noteOff(36)}};
    PlaySettings settings;
    Watch watch;
    const PlayResult result = play(yptest::plugin(), schedule, settings, watch);
    ASSERT_EQ(result.error, "");
    const auto& idle = watch.gates.idleSpans();
    ASSERT_EQ(idle.size(), 2u);
    // The block holding clock 1000 is split there, so its first part still ends idle and the span
    // stops exactly at the note.
    EXPECT_EQ(idle[0], (SampleSpan{0, 1000})) << "every block ends idle until the first note";
    // The tenth call after the note-off at 1200 ends the countdown: [1200,1280) and nine more blocks.
    EXPECT_EQ(idle[1].from, 1280 + 8 * 256);
    EXPECT_EQ(idle[1].to, result.endClock);
    const int64_t tail = int64_t(settings.tailSeconds * settings.sampleRate);
    // The tail counts from the end of the tenth call, hence the 256. Play then finishes the block
    // it is in, so the end lies less than one block past the tail.
    EXPECT_GE(result.endClock, idle[1].from + 256 + tail);
    EXPECT_LT(result.endClock, idle[1].from + 256 + tail + 256);
}

// The file's length counts even when its last message came long before.
TEST(Player, PlaysToTheEndOfTheFile) {
    Schedule schedule;
    schedule.messages = {{10, noteOn(36)}};
    schedule.endClock = 48000;
    Watch watch;
    const PlayResult result = play(yptest::plugin(), schedule, PlaySettings{}, watch);
    // The tail is added to the file's length, not to the message at 10.
    EXPECT_GE(result.endClock, 48000 + 24000);
    // The note has no release, so its key is held from 10 until play ends.
    EXPECT_EQ(watch.gates.keyStats()[0].heldSamples, result.endClock - 10);
}

// Each case opens a delivery at sample 500, reports zero, one or two forwards, and closes it; the
// verdict is read after that.
TEST(ForwardCheck, FindsEveryKindOfMismatch) {
    struct Forward {
        int64_t clock;
        uint32_t word;
    };
    struct Case {
        const char* name;
        uint32_t delivered;
        std::vector<Forward> forwards;
        const char* problem;  // empty: all matched
    };
    // Whether the top byte counts depends on the status: a 0x90 word must be forwarded with it
    // cleared, a 0xF8 word with it intact. The clock is compared as well as the word, as the
    // forward at 499 shows.
    const std::vector<Case> cases = {
        {"unchanged", 0x00643C90, {{500, 0x00643C90}}, ""},
        {"top byte cleared", 0x7F643C90, {{500, 0x00643C90}}, ""},
        {"system message kept whole", 0x7F0000F8, {{500, 0x7F0000F8}}, ""},
        {"top byte kept", 0x7F643C90, {{500, 0x7F643C90}}, "was forwarded as 0x7F643C90"},
        {"system message cut", 0x7F0000F8, {{500, 0x000000F8}}, "was forwarded as 0x000000F8"},
        {"other word", 0x00643C90, {{500, 0x00643C80}}, "was forwarded as 0x00643C80"},
        {"other clock", 0x00643C90, {{499, 0x00643C90}}, "was forwarded at sample 499"},
        {"not forwarded", 0x00643C90, {}, "was not forwarded"},
        {"forwarded twice", 0x00643C90, {{500, 0x00643C90}, {500, 0x00643C90}}, "more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForwardCheck check;
        check.delivering(500, c.delivered);
        for (const Forward& f : c.forwards) check.forwarded(f.clock, f.word);
        check.delivered();
        EXPECT_EQ(check.allMatched(), std::string(c.problem).empty());
        EXPECT_NE(check.firstProblem().find(c.problem), std::string::npos) << check.firstProblem();
        // One delivery per case leaves two possible summaries, and forwarding twice is a single
        // problem.
        EXPECT_NE(check.summary().find(check.allMatched() ? "all 1 delivered" : "1 problems"), std::string::npos)
            << check.summary();
    }
    ForwardCheck stray;
    // No delivering() came first, so the forward belongs to no message and is reported as such.
    stray.forwarded(7, 0x90);
    EXPECT_FALSE(stray.allMatched());
    EXPECT_NE(stray.firstProblem().find("outside any delivery"), std::string::npos);
}

// A block of twelve hand-made streams.
struct Streams {
    explicit Streams(int32_t samples) {
        for (auto& s : data) s.assign(size_t(samples), 0.0f);
    }
    // Hands out pointers into `data`, valid while the object exists and its vectors are not
    // resized.
    std::array<const float*, 12> pointers() const {
        std::array<const float*, 12> p{};
        for (int k = 0; k < 12; ++k) p[size_t(k)] = data[size_t(k)].data();
        return p;
    }
    std::array<std::vector<float>, 12> data;
};

// Two blocks of 8 samples follow on at clocks 0 and 8, so the recorder must carry each key's level
// from one block into the next.
TEST(GateRecorder, RecordsChangesInOrderAcrossBlocks) {
    GateRecorder gates;
    Streams first(8), second(8);
    std::fill(first.data[5].begin(), first.data[5].end(), 1.0f);  // on from the start
    std::fill(second.data[5].begin(), second.data[5].end(), 1.0f);
    // Together with the line below for the second block, key 9 is on from clock 6 up to 10, which
    // must count as one note of 4 samples.
    std::fill(first.data[9].begin() + 6, first.data[9].end(), 1.0f);
    std::fill(second.data[9].begin(), second.data[9].begin() + 2, 1.0f);
    second.data[2][1] = 1.0f;  // a one-sample pulse
    second.data[7][4] = 0.5f;  // neither level: counted, read as 0
    gates.rendered(0, 0, 8, first.pointers());
    gates.rendered(8, 0, 8, second.pointers());

    std::vector<GateChange> expected;
    for (int k = 0; k < 12; ++k) expected.push_back({0, k, k == 5 ? 1 : 0});
    // Index 1 of the second block is clock 9, where key 2 pulses for one sample. At 10 both keys
    // go off, listed by key number.
    expected.insert(expected.end(), {{6, 9, 1}, {9, 2, 1}, {10, 2, 0}, {10, 9, 0}});
    EXPECT_EQ(gates.changes(), expected);
    EXPECT_EQ(gates.keyStats()[5].noteOns, 1u) << "a key on from sample 0 counts as struck";
    // Key 5 is on in all 16 samples and has no off entry, so its held time must be counted without
    // waiting for a release.
    EXPECT_EQ(gates.keyStats()[5].heldSamples, 16);
    EXPECT_EQ(gates.keyStats()[9].noteOns, 1u) << "held across the block boundary is one note";
    EXPECT_EQ(gates.keyStats()[9].heldSamples, 4);
    EXPECT_EQ(gates.keyStats()[2].heldSamples, 1);
    EXPECT_EQ(gates.keyStats()[7].noteOns, 0u);
    // The single 0.5 on key 7; it lights nothing but is still counted.
    EXPECT_EQ(gates.strangeSamples(), 1u);
    EXPECT_EQ(gates.samples(), 16);
}

// A notice that begins where the last one ended extends its span: 256 and 300 join up to 512. The
// jump to 2816 opens a second span, while the count of notices stays at five.
TEST(GateRecorder, MergesTouchingIdleSpans) {
    GateRecorder gates;
    gates.idleNotice(0, 256);
    gates.idleNotice(256, 300);
    gates.idleNotice(300, 512);
    gates.idleNotice(2816, 3072);
    gates.idleNotice(3072, 3328);
    EXPECT_EQ(gates.idleSpans(), (std::vector<SampleSpan>{{0, 512}, {2816, 3328}}));
    EXPECT_EQ(gates.idleNotices(), 5u);
}

}  // namespace
}  // namespace yppreview
