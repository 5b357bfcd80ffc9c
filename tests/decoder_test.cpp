// The MIDI decoder: gate levels, the reports that follow a note or controller, and the forward.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using yphost::HostCall;
using yptest::inWords;
using yptest::midiWord;
using yptest::onText;
using yptest::OpenedModule;

// The calls that one message makes when its reports go to pins `firstPin` to `lastPin`: clock query,
// report at that clock, ... then the forward at the event's own clock. Clocks come from the host's
// counting clock, starting at `clock`.
std::vector<HostCall> reportSequence(const yp::PluginRecord* rec, int32_t clock, int32_t eventClock,
                                     uint32_t forwarded, int firstPin = 3, int lastPin = 14, bool forward = true) {
    // Each record lists the record pointer, opcode, index, value, ptr and opt. Pin and clock
    // advance together, so by default pin 3 carries `clock` and pin 14 carries `clock` + 11. A
    // `lastPin` below `firstPin` gives no reports.
    std::vector<HostCall> calls;
    for (int pin = firstPin; pin <= lastPin; ++pin, ++clock) {
        calls.push_back({rec, 3, 0, 0, 0, 0.0f});
        calls.push_back({rec, 0, pin, 1, clock, 0.0f});
    }
    // The forward comes after the reports and names pin 2. The unsigned word is cast because the
    // value operand is signed; its bits stay as they are.
    if (forward) calls.push_back({rec, 4, 2, static_cast<int32_t>(forwarded), eventClock, 0.0f});
    return calls;
}

TEST(Decoder, NoteOnInTheWindowMakesTwentyFiveCalls) {
    OpenedModule module(36);
    module.host.clockNext = 5000;
    const uint32_t word = midiWord(0x90, 40, 100);
    module.instance.midi(777, word);
    EXPECT_EQ(module.host.calls, reportSequence(module.instance.record(), 5000, 777, word))
        << inWords("a note-on did not make the 25 host calls it should: a clock query and a report for each output C to B, "
                   "then the forward at the event's sample");
    const uint32_t mask = module.renderMask();
    EXPECT_EQ(mask, 1u << 4) << inWords("a note-on of note 40 left ", onText(mask), " instead of output E");
}

TEST(Decoder, ReportsCarryTheClockOfTheQueryJustBefore) {
    OpenedModule module(36);
    module.host.clockScript = {-5, 12, 12, 7, 0, INT32_MAX, INT32_MIN, 3, 4, 5, 6, 99};
    module.instance.midi(-40, midiWord(0xB3, 64, 127));
    const auto reports = module.host.callsOf(yp::HostOpcode::ReportPinState);
    ASSERT_EQ(reports.size(), 12u) << inWords("a controller message reported ", reports.size(), " output states instead of 12");
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(reports[i].index, static_cast<int32_t>(3 + i))
            << inWords("report ", i + 1, " of a controller message named pin ", reports[i].index, " instead of ", 3 + i);
        EXPECT_EQ(static_cast<int32_t>(reports[i].ptr), module.host.clockScript[i])
            << inWords("the report of ", yptest::outputName(int(i)), " came at sample ", static_cast<int32_t>(reports[i].ptr),
                       ", not at ", module.host.clockScript[i], ", the sample the host gave just before");
    }
    EXPECT_EQ(module.host.calls.back().ptr, -40)
        << inWords("a message at sample -40 was forwarded at sample ", module.host.calls.back().ptr, " instead of its own");
}

// Sequences of messages and the levels they leave. Each case starts from a fresh opened module.
TEST(Decoder, LevelsAfterMessageSequences) {
    struct Case {
        const char* what;
        int16_t octaveBase;
        std::vector<uint32_t> messages;
        uint32_t mask;
    };
    const std::vector<Case> cases = {
        {"note-on in window", 36, {midiWord(0x90, 36, 1)}, 1u << 0},
        {"top key", 36, {midiWord(0x90, 47, 1)}, 1u << 11},
        {"note-on twice stays on", 36, {midiWord(0x90, 40, 9), midiWord(0x90, 40, 9)}, 1u << 4},
        {"note-off of an off key", 36, {midiWord(0x80, 40, 0)}, 0},
        {"velocity 0 is a note-off", 36, {midiWord(0x90, 40, 9), midiWord(0x90, 40, 0)}, 0},
        {"note-off velocity ignored", 36, {midiWord(0x90, 40, 9), midiWord(0x80, 40, 127)}, 0},
        {"no hold count per key", 36, {midiWord(0x90, 40, 9), midiWord(0x91, 40, 9), midiWord(0x80, 40, 0)}, 0},
        {"channel plays no part", 36, {midiWord(0x92, 41, 9), midiWord(0x89, 41, 0)}, 0},
        {"chord", 36, {midiWord(0x90, 36, 9), midiWord(0x95, 40, 9), midiWord(0x9F, 43, 9)}, 1u | 1u << 4 | 1u << 7},
        {"all notes off on any channel", 36, {midiWord(0x90, 36, 9), midiWord(0x90, 45, 9), midiWord(0xB7, 123, 99)}, 0},
        {"other controller keeps levels", 36, {midiWord(0x90, 36, 9), midiWord(0xB0, 64, 127)}, 1u},
        {"octave above the window", 36, {midiWord(0x90, 48, 9), midiWord(0x90, 24, 9)}, 0},
        {"no modulo 12", 0, {midiWord(0x90, 12, 9), midiWord(0x90, 127, 9)}, 0},
        {"velocity byte 128 is not 0", 36, {midiWord(0x90, 37, 0x80)}, 1u << 1},
        {"poly pressure does nothing", 36, {midiWord(0xA0, 36, 9)}, 0},
        {"program change does nothing", 36, {midiWord(0xC0, 36, 9)}, 0},
        {"pitch bend does nothing", 36, {midiWord(0xE0, 36, 9)}, 0},
        {"status below 0x80 does nothing", 36, {midiWord(0x70, 36, 9), midiWord(0x10, 40, 9)}, 0},
        {"system message does nothing", 36, {midiWord(0xF0, 36, 9), midiWord(0xF9, 36, 9)}, 0},
        {"choice 10 reaches 127 on G", 120, {midiWord(0x90, 127, 9)}, 1u << 7},
        {"choice 10 wide data byte", 120, {midiWord(0x90, 130, 9)}, 1u << 10},
        {"sign-extended base -12", -12, {midiWord(0x90, 0, 9), midiWord(0x90, 244, 9), midiWord(0x90, 255, 9)}, 0},
        {"sign-extended base -5", -5, {midiWord(0x90, 0, 9), midiWord(0x90, 6, 9), midiWord(0x90, 7, 9)}, 1u << 5 | 1u << 11},
        {"base 250 takes wide bytes", 250, {midiWord(0x90, 250, 9), midiWord(0x90, 255, 9)}, 1u | 1u << 5},
    };
    for (const Case& c : cases) {
        OpenedModule module(c.octaveBase);
        for (uint32_t message : c.messages) module.instance.midi(0, message);
        const uint32_t mask = module.renderMask();
        EXPECT_EQ(mask, c.mask) << inWords(c.what, ": the messages left ", onText(mask), " instead of ", onText(c.mask));
    }
}

// Every note number that a data byte can carry, in every Octave choice: a note-on lights exactly the
// key whose note it equals, and its note-off clears it.
TEST(Decoder, EveryNoteInEveryWindow) {
    for (int choice = 0; choice <= 11; ++choice) {
        OpenedModule module(static_cast<int16_t>(12 * choice));
        for (uint32_t note = 0; note <= 255; ++note) {
            module.instance.midi(0, midiWord(0x94, note, 100));
            const int key = static_cast<int>(note) - 12 * choice;
            const uint32_t expected = key >= 0 && key < 12 ? 1u << key : 0u;
            const uint32_t on = module.renderMask();
            ASSERT_EQ(on, expected) << inWords("with Octave choice ", choice, ", a note-on of note ", note, " left ", onText(on),
                                               " instead of ", onText(expected));
            module.instance.midi(0, midiWord(0x84, note, 100));
            const uint32_t off = module.renderMask();
            ASSERT_EQ(off, 0u) << inWords("with Octave choice ", choice, ", the note-off of note ", note, " left ", onText(off));
        }
    }
}

// Every status byte, with bits 24-31 set: which calls follow and what word goes out.
TEST(Decoder, ForwardsEveryStatusByte) {
    for (uint32_t status = 0; status <= 0xFF; ++status) {
        OpenedModule module(36);
        const uint32_t word = midiWord(status, 0x55, 0xAA, 0x7F);
        module.instance.midi(31, word);
        const uint32_t nibble = status >> 4;
        const bool reports = nibble == 0x8 || nibble == 0x9 || nibble == 0xB;
        const uint32_t forwarded = nibble == 0xF ? word : word & 0x00FFFFFF;
        const yp::PluginRecord* rec = module.instance.record();
        const std::vector<HostCall> expected =
            reports ? reportSequence(rec, 1000, 31, forwarded)
                    : std::vector<HostCall>{{rec, 4, 2, static_cast<int32_t>(forwarded), 31, 0.0f}};
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(status));
        EXPECT_EQ(module.host.calls, expected)
            << inWords("a message of status byte ", hex, " did not make the host calls it should: ",
                       reports ? "a report of each output, then " : "", "its forward on MIDI Out",
                       nibble == 0xF ? " with all 32 bits" : " with bits 24-31 cleared");
    }
}

TEST(Decoder, ThePinIdPlaysNoPart) {
    std::vector<HostCall> first;
    for (int32_t pinId : {0, 1, 2, 0xFFFF, 0x12340001, -1}) {
        OpenedModule module(36);
        module.instance.midi(10, midiWord(0x90, 38, 5), pinId);
        std::vector<HostCall> calls = module.host.calls;
        for (HostCall& call : calls) call.record = nullptr;
        if (first.empty()) first = calls;
        EXPECT_EQ(calls, first) << inWords("a MIDI event naming pin id ", pinId, " made other host calls than one naming pin id 0");
        const uint32_t mask = module.renderMask();
        EXPECT_EQ(mask, 1u << 2) << inWords("a note-on of note 38 naming pin id ", pinId, " left ", onText(mask), " instead of output D");
    }
}

// With fewer pins than fifteen, or before Open, only the pins that exist are addressed; the levels
// still change.
TEST(Decoder, CallsOnlyPinsThatExist) {
    struct Case {
        int32_t pinCount;
        int lastReportedPin;  // below 3: no reports
        bool forwards;
    };
    for (const Case c : {Case{10, 9, true}, Case{3, 2, true}, Case{2, 2, false}, Case{0, 2, false},
                         Case{-3, 2, false}, Case{20, 14, true}}) {
        OpenedModule module(36, 4, c.pinCount);
        const uint32_t word = midiWord(0x90, 46, 1);
        module.instance.midi(3, word);
        EXPECT_EQ(module.host.calls,
                  reportSequence(module.instance.record(), 1000, 3, word, 3, c.lastReportedPin, c.forwards))
            << inWords("with ", c.pinCount, " pins from the host, a note-on did not report just the outputs among them",
                       c.forwards ? " and forward the message" : ", with no forward");
        const uint32_t mask = module.renderMask();
        EXPECT_EQ(mask, 1u << 10) << inWords("with ", c.pinCount, " pins from the host, a note-on of note 46 left ", onText(mask),
                                             " instead of output A#");
    }
}

TEST(Decoder, BeforeOpenCallsNothing) {
    yphost::RecordingHost host;
    yphost::Instance instance(host, yptest::plugin());
    for (uint32_t status : {0x90u, 0x80u, 0xB0u, 0xC0u, 0xF8u}) instance.midi(0, midiWord(status, 123, 1));
    EXPECT_TRUE(host.calls.empty()) << inWords("a MIDI message before Open called the host");
}

}  // namespace
