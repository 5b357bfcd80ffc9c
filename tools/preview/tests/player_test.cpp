// The player, the forward check and the gate recorder. The player tests load the built plug-in file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "tests/plugin_fixture.h"
#include "tools/preview/cli/forward_checks.h"
#include "tools/preview/player/chain.h"
#include "tools/preview/player/gate_recorder.h"
#include "tools/preview/player/player.h"

namespace yppreview {

// Plays short MIDI schedules through the plug-in, alone or as a chain of instances, and checks
// where the audio calls fall, which keys light at which sample and how messages are passed on. A
// test builds a Schedule and PlaySettings, gives play() one observer per instance, then compares
// the PlayResult with what the observers kept. Some chain tests supply their own makeModule, which
// puts a callback between module and host to alter forwards or log answers; those callbacks work
// through file-level variables that are reset before a play. The last tests feed ForwardCheck and
// GateRecorder by hand, without the plug-in.
void PrintTo(const GateChange& c, std::ostream* os) { *os << "{" << c.sample << ", " << c.key << ", " << c.level << "}"; }

namespace {

// Packs the status into the lowest byte, the note above it and velocity 100 into the third byte.
// noteOn(24) gives 0x00641890, the word quoted in the fault texts further down, so a new velocity
// or channel here changes those texts too.
constexpr uint32_t noteOn(int note) { return 0x90u | uint32_t(note) << 8 | 100u << 16; }
// Same layout with release velocity 64: noteOff(36) is 0x00402480.
constexpr uint32_t noteOff(int note) { return 0x80u | uint32_t(note) << 8 | 64u << 16; }
constexpr uint32_t allNotesOff = 0xB0u | 123u << 8;

// One stretch of samples rendered by a single call. `clock` counts from the start of play, `first`
// from the start of the block: with blocks of 256, a call at clock 300 that runs to the block's
// end is {300, 44, 212}.
struct Segment {
    int64_t clock;
    int32_t first, count;
};

// Keeps every processEntry call the player reports and passes everything on to a gate recorder.
class Watch final : public PlayObserver {
public:
    void rendered(const RenderedCall& call) override {
        segments.push_back({call.clock, call.firstSample, call.count});
        gates.rendered(call);
    }

    std::vector<Segment> segments;
    GateRecorder gates;
};

// The level changes after the twelve levels at sample 0, all off but `onAtStart`'s.
std::vector<GateChange> changesAfterStart(const GateRecorder& gates, int onAtStart) {
    const auto& all = gates.changes();
    // A failed EXPECT does not leave the function, so the loop and the return below both limit
    // themselves to entries that exist.
    EXPECT_GE(all.size(), 12u);
    for (int k = 0; k < 12 && size_t(k) < all.size(); ++k)
        EXPECT_EQ(all[size_t(k)], (GateChange{0, k, k == onAtStart ? 1 : 0}));
    // With fewer than twelve entries, begin() + 12 would pass the end; the min makes the result
    // empty instead.
    return {all.begin() + std::min<std::ptrdiff_t>(12, std::ptrdiff_t(all.size())), all.end()};
}

// Each case is a play of its own, seen three ways: the calls the Watch kept, the totals in the
// result and the gate changes. No octave is set here, and the expected keys show a window that
// starts at note 36: note 40 is key 4, note 47 is key 11.
TEST(Player, SplitsBlocksAtEventClocksAndCoversEveryBlock) {
    struct Case {
        const char* name;
        int32_t block;
        std::vector<TimedMessage> messages;
        std::vector<GateChange> expected;
        int onAtStart = -1;  // the key already on at sample 0
    };
    // The expected changes leave out what is on at sample 0, so the fifth case lists just the
    // release at 150 and names key 4 as `onAtStart`. In the seventh, note 36 goes on and off at
    // clock 500 and never reaches a rendered sample; only note 38, key 2, shows until All Notes
    // Off at 700.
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
        // The cases share the same assertion lines, so a failure needs the case name to be traced.
        SCOPED_TRACE(c.name);
        Schedule schedule;
        schedule.messages = c.messages;
        PlaySettings settings;
        settings.blockSize = c.block;
        Watch watch;
        const yptool::Expected<PlayResult> resultPlayed = play(yptest::plugin(), schedule, settings, watch);
        // Stops before the dereference below if the play failed, and prints its error.
        ASSERT_TRUE(resultPlayed) << resultPlayed.error();
        const PlayResult& result = *resultPlayed;

        // The calls cover [0, end) without gap or overlap, each inside one block at its own offset.
        int64_t next = 0;
        std::set<int64_t> starts;
        for (const Segment& s : watch.segments) {
            // Fatal because `next` is the running end of the calls so far: after one gap or
            // overlap the later comparisons would mean nothing. An event at 300 in blocks of 256
            // gives calls at 256 and 300, with 44 and 212 samples.
            ASSERT_EQ(s.clock, next);
            EXPECT_EQ(s.first, s.clock % c.block);
            EXPECT_GT(s.count, 0);
            EXPECT_LE(s.first + s.count, c.block);
            next += s.count;
            starts.insert(s.clock);
        }
        EXPECT_EQ(next, result.endClock);
        // Play ends at the end of a block, so the length divides evenly and yields the block
        // count.
        EXPECT_EQ(result.endClock % c.block, 0);
        EXPECT_EQ(result.blocks, uint64_t(result.endClock / c.block));
        // Calls start at the block starts and at the events' clocks, nowhere else.
        std::set<int64_t> expectedStarts;
        // The set merges equal clocks: an event on a block boundary, or a second event at the same
        // clock, adds no start of its own. With blocks of 100, events at 100 and 200 leave just
        // the block starts.
        for (int64_t b = 0; b < result.endClock; b += c.block) expectedStarts.insert(b);
        for (const TimedMessage& m : c.messages) expectedStarts.insert(m.clock);
        EXPECT_EQ(starts, expectedStarts);
        // Ties the result's own count to the observer's, so a call that was made but not reported
        // would show.
        EXPECT_EQ(result.instances[0].processCalls, watch.segments.size());
        // Every sample the player reported was written by the module, and the gates move exactly there.
        EXPECT_EQ(watch.gates.strangeSamples(), 0u);
        EXPECT_EQ(watch.gates.samples(), result.endClock);
        EXPECT_EQ(changesAfterStart(watch.gates, c.onAtStart), c.expected);
        EXPECT_TRUE(result.instances[0].forwards.allMatched()) << result.instances[0].forwards.firstProblem();
        // Matching alone would not reveal messages that were never delivered, so their number is
        // compared as well.
        EXPECT_EQ(result.instances[0].forwards.deliveredCount(), c.messages.size());
    }
}

TEST(Player, CountsHostCallsAndChecksEveryForward) {
    Schedule schedule;
    // Two notes, a program change and a controller. The program change shares clock 100 with the
    // first note, so both are delivered at the same point of play.
    schedule.messages = {{100, noteOn(36)}, {100, 0xC5u | 7u << 8}, {900, noteOff(36)}, {1500, 0xB0u | 64u << 8 | 127u << 16}};
    Watch watch;
    const yptool::Expected<PlayResult> resultPlayed = play(yptest::plugin(), schedule, PlaySettings{}, watch);
    ASSERT_TRUE(resultPlayed) << resultPlayed.error();
    const PlayResult& result = *resultPlayed;
    // Looks the opcode up without inserting and reads a missing entry as 0, so an unused opcode
    // fails on its number.
    auto count = [&](yp::HostOpcode opcode) {
        const auto found = result.instances[0].callsByOpcode.find(int32_t(opcode));
        return found == result.instances[0].callsByOpcode.end() ? uint64_t(0) : found->second;
    };
    // Three note or controller messages report the twelve outputs each; the program change does not.
    EXPECT_EQ(count(yp::HostOpcode::ReportPinState), 36u);
    EXPECT_EQ(count(yp::HostOpcode::QueryClock), 36u);
    // The program change is forwarded although it reports no outputs: four messages, four
    // forwards.
    EXPECT_EQ(count(yp::HostOpcode::EmitMidi), 4u);
    EXPECT_EQ(count(yp::HostOpcode::QueryPinCount), 1u);
    EXPECT_EQ(count(yp::HostOpcode::ProcessEntryChanged), 1u);
    // Idle calls depend on how long play runs, so they are compared with the observer's count and
    // not with a fixed number.
    EXPECT_EQ(count(yp::HostOpcode::Idle), watch.gates.idleNotices());
    EXPECT_TRUE(result.instances[0].forwards.allMatched()) << result.instances[0].forwards.firstProblem();
    EXPECT_EQ(result.instances[0].forwards.deliveredCount(), 4u);
}

// Play goes on past the last message until the idle notice has followed it, then for the tail.
TEST(Player, PlaysTheTailAfterTheIdleNotice) {
    Schedule schedule;
    schedule.messages = {{1000, noteOn(36)}, {1200, noteOff(36)}};
    PlaySettings settings;
    Watch watch;
    const yptool::Expected<PlayResult> resultPlayed = play(yptest::plugin(), schedule, settings, watch);
    ASSERT_TRUE(resultPlayed) << resultPlayed.error();
    const PlayResult& result = *resultPlayed;
    const auto& idle = watch.gates.idleSpans();
    // Fatal since both entries are read below. The note parts the idle time into one span before
    // it and one after it.
    ASSERT_EQ(idle.size(), 2u);
    // The first span stops inside the block [768, 1024), because the note-on splits that block at
    // 1000.
    EXPECT_EQ(idle[0], (SampleSpan{0, 1000})) << "every block ends idle until the first note";
    // The tenth call after the note-off at 1200 ends the countdown: [1200,1280) and nine more blocks.
    EXPECT_EQ(idle[1].from, 1280 + 8 * 256);
    EXPECT_EQ(idle[1].to, result.endClock);
    const int64_t tail = int64_t(settings.tailSeconds * settings.sampleRate);
    // Adding 256 steps from the start of the tenth call to its end, where the tail begins to
    // count. The upper bound leaves room for finishing the block in which the tail runs out, which
    // takes less than one block.
    EXPECT_GE(result.endClock, idle[1].from + 256 + tail);
    EXPECT_LT(result.endClock, idle[1].from + 256 + tail + 256);
}

// The file's length counts even when its last message came long before.
TEST(Player, PlaysToTheEndOfTheFile) {
    Schedule schedule;
    schedule.messages = {{10, noteOn(36)}};
    // Far beyond the only message, so the length of play has to come from this field.
    schedule.endClock = 48000;
    Watch watch;
    const yptool::Expected<PlayResult> played = play(yptest::plugin(), schedule, PlaySettings{}, watch);
    ASSERT_TRUE(played) << played.error();
    const PlayResult& result = *played;
    EXPECT_GE(result.endClock, 48000 + 24000);
    // Note 36 is never released, so key 0 stays lit from sample 10 to the last sample played.
    EXPECT_EQ(watch.gates.keyStats()[0].heldSamples, result.endClock - 10);
}

// A schedule that lights keys of Octaves 2, 3 and 4, with events on block boundaries, on a block's
// last sample, several at one clock, a program change and an All Notes Off.
Schedule threeWindowSong() {
    // With blocks of 256, clocks 256 and 512 are boundaries, 511 and 2047 last samples. Note 60
    // lies above the three windows (24 to 35, 36 to 47, 48 to 59), so it must pass through the
    // chain without lighting a key. Keep the order: the fault test names messages by position, the
    // fourth being the program change at 300.
    Schedule schedule;
    schedule.messages = {{0, noteOn(24)},      {256, noteOn(36)},    {256, noteOn(48)},  {300, 0xC3u | 9u << 8},
                         {511, noteOn(35)},    {512, noteOff(24)},   {700, noteOn(59)},  {700, noteOff(36)},
                         {1000, noteOn(47)},   {1300, allNotesOff},  {1301, noteOn(30)}, {2000, noteOff(30)},
                         {2047, noteOn(60)},   {2048, noteOff(60)}};
    return schedule;
}

// Observers for a chain: one Watch per instance.
struct ChainWatch {
    // The pointers refer to elements of `watches`, so that vector gets its full size first and
    // must not grow later. A copy of the struct would still point at the original's watches.
    explicit ChainWatch(size_t instances) : watches(instances) {
        for (Watch& watch : watches) observers.push_back(&watch);
    }
    std::vector<Watch> watches;
    std::vector<PlayObserver*> observers;
};

// `observers[i]` watches the instance that plays `octaves[i]`. A mistake shared by chained and
// solo plays would not show when they are compared, so fixed key counts are checked at the end as
// well.
TEST(ChainedPlay, EachInstanceRendersWhatItWouldAloneAndEveryHopForwards) {
    const Schedule schedule = threeWindowSong();
    PlaySettings settings;
    settings.octaves = {2, 3, 4};
    ChainWatch chain(3);
    const yptool::Expected<PlayResult> resultPlayed = play(yptest::plugin(), schedule, settings, chain.observers);
    ASSERT_TRUE(resultPlayed) << resultPlayed.error();
    const PlayResult& result = *resultPlayed;
    ASSERT_EQ(result.instances.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        EXPECT_EQ(result.instances[i].octave, settings.octaves[i]);
        const ForwardCheck& hop = result.instances[i].forwards;
        EXPECT_TRUE(hop.allMatched()) << hop.firstProblem();
        // A hop has to handle the whole song, not just the notes of its own window.
        EXPECT_EQ(hop.deliveredCount(), schedule.messages.size());

        // The same window played alone: the same gates at the same samples, the same idle notices,
        // the same calls; so each event reached its instance at its clock, before the next block.
        PlaySettings alone = settings;
        // The other settings stay those of the chain; only the list of octaves shrinks to one.
        alone.octaves = {settings.octaves[i]};
        Watch single;
        const yptool::Expected<PlayResult> soloPlayed = play(yptest::plugin(), schedule, alone, single);
        ASSERT_TRUE(soloPlayed) << soloPlayed.error();
        const PlayResult& solo = *soloPlayed;
        const Watch& chained = chain.watches[i];
        EXPECT_EQ(chained.gates.changes(), single.gates.changes());
        EXPECT_EQ(chained.gates.idleSpans(), single.gates.idleSpans());
        EXPECT_EQ(chained.gates.strangeSamples(), 0u);
        EXPECT_EQ(result.instances[i].callsByOpcode, solo.instances[0].callsByOpcode);
        EXPECT_EQ(result.endClock, solo.endClock);
        // Fatal because the loop below indexes both lists with one counter.
        ASSERT_EQ(chained.segments.size(), single.segments.size());
        for (size_t s = 0; s < single.segments.size(); ++s) {
            EXPECT_EQ(chained.segments[s].clock, single.segments[s].clock);
            EXPECT_EQ(chained.segments[s].count, single.segments[s].count);
        }
    }
    EXPECT_TRUE(result.chainEnd.allMatched()) << result.chainEnd.firstProblem();
    // All 14 messages have to come out of the last instance, so a chain that let through just a
    // few correct ones fails here.
    EXPECT_EQ(result.chainEnd.matchedCount(), schedule.messages.size());
    // Each window lights its own notes only: 24, 30 and 35 in Octave 2, 36 and 47 in 3, 48 and 59 in 4.
    const std::vector<std::set<int>> struck = {{0, 6, 11}, {0, 11}, {0, 11}};
    for (size_t i = 0; i < 3; ++i)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(chain.watches[i].gates.keyStats()[size_t(k)].timesLit, struck[i].count(k)) << "window " << i << " key " << k;
}

// The real module with one instance of the chain made faulty on its way out: its forwards go
// through `breakForward` before they reach the host.
struct FaultyForward {
    const char* name;
    // Plain function pointers, to which lambdas without captures convert; a fault therefore
    // carries no state of its own.
    int32_t (*clock)(int32_t clock);  // the clock the faulty instance forwards with
    bool (*drop)(uint32_t word);      // forwards of these words are lost
    uint32_t (*word)(uint32_t word);  // the word it forwards
    const char* hopProblem;           // what the check of its hop says first
    const char* endProblem;           // and the check of the chain's end
};
// The callback and the factory below are plain functions and cannot capture test state, so it is
// kept here. The first three variables are set again before each play.
const FaultyForward* activeFault = nullptr;
// Null until the factory has made the chosen instance, so calls from modules made before it do not
// match.
yp::PluginRecord* faultyRecord = nullptr;
int instancesMade = 0;
// Counted from zero: 1 is the middle of three instances, with a correct one on either side.
int faultyIndex = 1;

// Alters a forward before the host sees it. EmitMidi carries the word in `value` and the clock as
// an integer inside `ptr`, so both are unpacked, run through the fault and packed again. Other
// opcodes and other records reach the host unchanged.
intptr_t YP_CALL faultyCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (record == faultyRecord && opcode == int32_t(yp::HostOpcode::EmitMidi)) {
        // Returning here keeps the forward from the host altogether, so the check of this hop has
        // to report it as missing.
        if (activeFault->drop(uint32_t(value))) return 0;
        value = int32_t(activeFault->word(uint32_t(value)));
        ptr = reinterpret_cast<void*>(intptr_t(activeFault->clock(int32_t(reinterpret_cast<intptr_t>(ptr)))));
    }
    return yphost::Instance::hostCallback(record, opcode, index, value, ptr, opt);
}

// Makes the real module but gives it faultyCallback instead of the callback passed in, which stays
// unused; faultyCallback calls the host's function itself.
yp::PluginRecord* YP_CALL makeWithFault(int32_t index, int32_t type, yp::HostCallback, void* hostData) {
    yp::PluginRecord* record = yptest::plugin().makeModule(index, type, &faultyCallback, hostData);
    // The count rises with each module made, so index 1 picks the second. The test relies on
    // modules being made in chain order, since it looks for the fault in `instances[1]`.
    if (instancesMade++ == faultyIndex) faultyRecord = record;
    return record;
}

// A fault must show twice, at the hop that caused it and at the chain's end, while the hops before
// and after it report nothing.
TEST(ChainedPlay, AFaultyForwardIsFoundAtItsHopAndAtTheEndOfTheChain) {
    // The chain's end compares by position. When the fourth message is lost, the fifth, note 35 at
    // sample 511, arrives in its place and is reported against the fourth. The velocity fault
    // keeps the status and note bytes and sets velocity 1, turning 0x00641890 into 0x00011890.
    const std::vector<FaultyForward> faults = {
        {"one sample late", [](int32_t c) { return c + 1; }, [](uint32_t) { return false; }, [](uint32_t w) { return w; },
         "message 1 (0x00641890 at sample 0) was forwarded at sample 1",
         "message 1 (0x00641890 at sample 0) left the chain as 0x00641890 at sample 1"},
        {"a program change lost", [](int32_t c) { return c; }, [](uint32_t w) { return (w & 0xF0) == 0xC0; },
         [](uint32_t w) { return w; }, "message 4 (0x000009C3 at sample 300) was not forwarded",
         "message 4 (0x000009C3 at sample 300) left the chain as 0x00642390 at sample 511"},
        {"velocity changed", [](int32_t c) { return c; }, [](uint32_t) { return false; },
         [](uint32_t w) { return (w & 0xF0) == 0x90 ? (w & 0xFFFF) | 1u << 16 : w; },
         "message 1 (0x00641890 at sample 0) was forwarded as 0x00011890",
         "message 1 (0x00641890 at sample 0) left the chain as 0x00011890 at sample 0"},
    };
    const Schedule schedule = threeWindowSong();
    for (const FaultyForward& fault : faults) {
        SCOPED_TRACE(fault.name);
        activeFault = &fault;
        // Without this reset the count would run on from the previous play, no module would match
        // `faultyIndex`, and the song would pass unaltered.
        instancesMade = 0;
        faultyRecord = nullptr;
        yphost::PluginLibrary library;
        library.makeModule = &makeWithFault;
        PlaySettings settings;
        settings.octaves = {2, 3, 4};
        ChainWatch chain(3);
        const yptool::Expected<PlayResult> resultPlayed = play(library, schedule, settings, chain.observers);
        ASSERT_TRUE(resultPlayed) << resultPlayed.error();
        const PlayResult& result = *resultPlayed;
        // Shows that an instance was really made faulty before its reports are judged.
        ASSERT_NE(faultyRecord, nullptr);
        EXPECT_TRUE(result.instances[0].forwards.allMatched()) << result.instances[0].forwards.firstProblem();
        EXPECT_EQ(result.instances[1].forwards.firstProblem(), fault.hopProblem);
        EXPECT_TRUE(result.instances[2].forwards.allMatched()) << "it forwards what it was given";
        EXPECT_EQ(result.chainEnd.firstProblem(), fault.endProblem);
        EXPECT_NE(result.chainEnd.summary().find("end of the chain: "), std::string::npos);
        // The report names the hop and the chain's end, and nothing passed.
        const std::vector<std::string> lines = checkLines(result);
        ASSERT_EQ(lines.size(), 2u);
        // rfind from position 0 can match only at the start of the line, so this is a prefix test.
        // Hops are numbered from 1 in the text: `instances[1]` is hop 2.
        EXPECT_EQ(lines[0].rfind("forward check failed: hop 2 (Octave 3 to Octave 4): forwarded MIDI: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(std::string("first: ") + fault.hopProblem), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("forward check failed: end of the chain: ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(fault.endProblem), std::string::npos) << lines[1];
    }
    // It points at an element of `faults`, which is destroyed when the test ends.
    activeFault = nullptr;
}

// The real module with its renderer made faulty: after each call, the samples of one output that
// `unwritten` names get back what they held before the call, as if the module had not written them.
struct FaultyRender {
    const char* name;
    bool (*unwritten)(int32_t sample, int32_t count);  // of the call's samples 0 .. count - 1
    // The samples the recorder must find neither level, from what the play did.
    uint64_t (*strange)(const Watch& watch, const PlaySettings& settings);
};
const FaultyRender* activeRender = nullptr;
yp::HostCallback renderHostCallback = nullptr;
yp::ProcessEntry realProcess = nullptr;
float* const* faultyOutput = nullptr;  // the value address of output 5's pin: where its buffer address is

void YP_CALL faultyProcess(void* module, int32_t first, int32_t count) {
    float* const buffer = *faultyOutput + first;
    const std::vector<float> before(buffer, buffer + std::max(count, 0));
    realProcess(module, first, count);
    for (int32_t i = 0; i < count; ++i)
        if (activeRender->unwritten(i, count)) buffer[i] = before[size_t(i)];
}

intptr_t YP_CALL renderFaultCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                     float opt) {
    if (opcode == int32_t(yp::HostOpcode::ProcessEntryChanged) && record->processEntry != &faultyProcess) {
        realProcess = record->processEntry;
        record->processEntry = &faultyProcess;
    }
    return renderHostCallback(record, opcode, index, value, ptr, opt);
}

yp::PluginRecord* YP_CALL makeWithRenderFault(int32_t index, int32_t type, yp::HostCallback callback, void* hostData) {
    renderHostCallback = callback;
    yp::PluginRecord* record = yptest::plugin().makeModule(index, type, &renderFaultCallback, hostData);
    yp::PinProperties props{};
    record->dispatchEntry(record, int32_t(yp::ModuleOpcode::DescribePin), yp::pins::kFirstGate + 5, 0, &props, 0.0f);
    faultyOutput = static_cast<float* const*>(props.valueAddress);
    return record;
}

// Calls in the blocks whose every sample the player arms, with at least `samples` samples.
uint64_t wholeArmedCalls(const Watch& watch, const PlaySettings& settings, int32_t samples) {
    uint64_t calls = 0;
    for (const Segment& s : watch.segments)
        calls += s.clock / settings.blockSize % Chain::kWholeArmedBlocks == 0 && s.count >= samples;
    return calls;
}

TEST(Player, FindsTheSamplesThatTheModuleLeftUnwritten) {
    const std::vector<FaultyRender> faults = {
        {"the last sample of every call", [](int32_t i, int32_t count) { return i == count - 1; },
         [](const Watch& watch, const PlaySettings&) { return uint64_t(watch.segments.size()); }},
        {"the first sample of every call", [](int32_t i, int32_t) { return i == 0; },
         [](const Watch& watch, const PlaySettings&) { return uint64_t(watch.segments.size()); }},
        {"a sample in the middle of every call", [](int32_t i, int32_t count) { return count >= 3 && i == count / 2; },
         [](const Watch& watch, const PlaySettings& settings) { return wholeArmedCalls(watch, settings, 3); }},
        {"the whole output", [](int32_t, int32_t) { return true; },
         [](const Watch& watch, const PlaySettings&) { return uint64_t(watch.gates.samples()); }},
    };
    for (const FaultyRender& fault : faults) {
        SCOPED_TRACE(fault.name);
        activeRender = &fault;
        yphost::PluginLibrary library;
        library.makeModule = &makeWithRenderFault;
        PlaySettings settings;
        Watch watch;
        Schedule schedule = threeWindowSong();
        schedule.endClock = 2 * settings.sampleRate;
        const yptool::Expected<PlayResult> played = play(library, schedule, settings, watch);
        ASSERT_TRUE(played) << played.error();
        ASSERT_GT(wholeArmedCalls(watch, settings, 3), 2u) << "the play reaches several whole-armed blocks";
        EXPECT_EQ(watch.gates.strangeSamples(), fault.strange(watch, settings));
        EXPECT_GT(watch.gates.strangeSamples(), 0u);
    }
    activeRender = nullptr;
}

// The real module, with the answers that its host gives each instance kept by record.
std::map<const yp::PluginRecord*, std::vector<std::pair<int32_t, intptr_t>>> answersByRecord;

// The host answers first; opcode and answer are then filed under the calling record, in call
// order, and the module gets the same answer.
intptr_t YP_CALL answerKeepingCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                       float opt) {
    const intptr_t answer = yphost::Instance::hostCallback(record, opcode, index, value, ptr, opt);
    answersByRecord[record].emplace_back(opcode, answer);
    return answer;
}

// Ignores the callback passed in and installs the one above, which calls the host's function
// itself.
yp::PluginRecord* YP_CALL makeKeepingAnswers(int32_t index, int32_t type, yp::HostCallback, void* hostData) {
    return yptest::plugin().makeModule(index, type, &answerKeepingCallback, hostData);
}

// Notes 36 and 50 belong to different windows, yet both instances are expected to ask for the
// clock at each of the four event times.
TEST(ChainedPlay, EachHostAnswersTheClockOfTheEventBeingDelivered) {
    // Entries left from an earlier play would break the count of two records below.
    answersByRecord.clear();
    yphost::PluginLibrary library;
    library.makeModule = &makeKeepingAnswers;
    Schedule schedule;
    schedule.messages = {{40, noteOn(36)}, {300, noteOn(50)}, {300, noteOff(36)}, {777, noteOff(50)}, {5000, allNotesOff}};
    PlaySettings settings;
    settings.octaves = {3, 4};
    ChainWatch chain(2);
    const yptool::Expected<PlayResult> played = play(library, schedule, settings, chain.observers);
    ASSERT_TRUE(played) << played.error();
    ASSERT_EQ(answersByRecord.size(), 2u);
    for (const auto& [record, answers] : answersByRecord) {
        std::vector<intptr_t> clocks;  // each QueryClock answer, repeats of one answer once
        for (const auto& [opcode, answer] : answers) {
            if (opcode == int32_t(yp::HostOpcode::QueryPinCount)) {
                EXPECT_EQ(answer, yp::pins::kPinCount);
            }
            // One event brings several queries with the same answer, and two events share clock
            // 300, so an answer is kept only when it differs from the one before: five messages
            // give four clocks. A wrong clock in between would show as an extra entry.
            if (opcode == int32_t(yp::HostOpcode::QueryClock) && (clocks.empty() || clocks.back() != answer))
                clocks.push_back(answer);
        }
        EXPECT_EQ(clocks, (std::vector<intptr_t>{40, 300, 777, 5000})) << "every instance, the last of the chain too";
    }
    answersByRecord.clear();
}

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
        EXPECT_NE(check.summary().find(check.allMatched() ? "the one delivered message came back once" : "1 problem in 1 delivered message;"), std::string::npos)
            << check.summary();
    }
    ForwardCheck stray;
    stray.forwarded(7, 0x90);
    EXPECT_FALSE(stray.allMatched());
    EXPECT_NE(stray.firstProblem().find("outside any delivery"), std::string::npos);
}

// A block of twelve hand-made streams.
struct Streams {
    // Streams start at 0.0, the off level, so a test writes only the samples that differ.
    explicit Streams(int32_t samples) {
        for (auto& s : data) s.assign(size_t(samples), 0.0f);
    }
    // The pointers borrow from `data` and hold as long as this object lives and its vectors keep
    // their size.
    std::array<const float*, 12> pointers() const {
        std::array<const float*, 12> p{};
        for (int k = 0; k < 12; ++k) p[size_t(k)] = data[size_t(k)].data();
        return p;
    }
    std::array<std::vector<float>, 12> data;
};

TEST(GateRecorder, RecordsChangesInOrderAcrossBlocks) {
    GateRecorder gates;
    Streams first(8), second(8);
    std::fill(first.data[5].begin(), first.data[5].end(), 1.0f);  // on from the start
    std::fill(second.data[5].begin(), second.data[5].end(), 1.0f);
    std::fill(first.data[9].begin() + 6, first.data[9].end(), 1.0f);
    std::fill(second.data[9].begin(), second.data[9].begin() + 2, 1.0f);
    second.data[2][1] = 1.0f;  // a one-sample pulse
    second.data[7][4] = 0.5f;  // neither level: counted, read as 0
    Streams third(4);  // whole streams that change at their first sample, or were never written
    std::fill(third.data[5].begin(), third.data[5].end(), 0.0f);
    std::fill(third.data[3].begin(), third.data[3].end(), 1.0f);
    const uint32_t unwritten = yphost::kUnwrittenSample;
    for (float& sample : third.data[8]) std::memcpy(&sample, &unwritten, sizeof sample);
    gates.rendered({0, 0, 8, first.pointers(), Armed::whole, 0});
    gates.rendered({8, 0, 8, second.pointers(), Armed::whole, 0});
    gates.rendered({16, 0, 4, third.pointers(), Armed::whole, 0});

    std::vector<GateChange> expected;
    for (int k = 0; k < 12; ++k) expected.push_back({0, k, k == 5 ? 1 : 0});
    expected.insert(expected.end(), {{6, 9, 1}, {9, 2, 1}, {10, 2, 0}, {10, 9, 0}, {16, 3, 1}, {16, 5, 0}});
    EXPECT_EQ(gates.changes(), expected);
    EXPECT_EQ(gates.keyStats()[5].timesLit, 1u) << "a key on from sample 0 counts as struck";
    EXPECT_EQ(gates.keyStats()[5].heldSamples, 16);
    EXPECT_EQ(gates.keyStats()[9].timesLit, 1u) << "held across the block boundary is one note";
    EXPECT_EQ(gates.keyStats()[9].heldSamples, 4);
    EXPECT_EQ(gates.keyStats()[2].heldSamples, 1);
    EXPECT_EQ(gates.keyStats()[7].timesLit, 0u);
    EXPECT_EQ(gates.keyStats()[3].heldSamples, 4);
    EXPECT_EQ(gates.keyStats()[8].heldSamples, 0) << "an unwritten sample reads as 0";
    EXPECT_EQ(gates.strangeSamples(), 1u + 4u);
    EXPECT_EQ(gates.samples(), 20);
}

// A call armed at its ends is one level per output where both ends are that level (the module never
// changes a level inside a call), and is read sample by sample where they are not.
TEST(GateRecorder, ReadsACallArmedAtItsEndsByItsEnds) {
    GateRecorder gates;
    Streams first(8), second(8);
    std::fill(first.data[3].begin(), first.data[3].end(), 1.0f);
    std::fill(second.data[3].begin(), second.data[3].end(), 1.0f);
    second.data[3][4] = 0.5f;  // between the ends: not looked at
    std::fill(second.data[6].begin(), second.data[6].end(), 1.0f);  // on from the call's first sample
    std::fill(second.data[9].begin(), second.data[9].end() - 1, 1.0f);
    const uint32_t unwritten = yphost::kUnwrittenSample;
    std::memcpy(&second.data[9][7], &unwritten, sizeof unwritten);  // its last sample left unwritten
    gates.rendered({0, 0, 8, first.pointers(), Armed::whole, 0});
    gates.rendered({8, 0, 8, second.pointers(), Armed::ends, 1});

    std::vector<GateChange> expected;
    for (int k = 0; k < 12; ++k) expected.push_back({0, k, k == 3 ? 1 : 0});
    expected.insert(expected.end(), {{8, 6, 1}, {8, 9, 1}, {15, 9, 0}});
    EXPECT_EQ(gates.changes(), expected);
    EXPECT_EQ(gates.keyStats()[3].heldSamples, 16);
    EXPECT_EQ(gates.keyStats()[6].heldSamples, 8);
    EXPECT_EQ(gates.keyStats()[9].heldSamples, 7);
    EXPECT_EQ(gates.strangeSamples(), 1u);
    EXPECT_EQ(gates.idleSpans(), (std::vector<SampleSpan>{{8, 16}}));
}

// The first three notices touch end to start and merge into [0, 512); the gap up to 2816 starts a
// new span. Notices are counted apart from spans, so merging leaves their number at five.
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
