// The pin table as the host sees it: which pins its calls name after Opens with various pin counts,
// and the events that reach pins or nothing at all.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using yphost::HostCall;
using yp::HostOpcode;
using yptest::inWords;
using yptest::midiWord;
using yptest::OpenedModule;

// One message of every kind that the decoder tells apart, each also moving a key.
const std::vector<uint32_t> kMessages = {
    midiWord(0x90, 38, 100),  // note-on in the window
    midiWord(0x80, 38, 0),    // its note-off
    midiWord(0x91, 90, 1),    // note-on outside the window
    midiWord(0xB2, 7, 64),    // controller
    midiWord(0xB0, 123, 0),   // All Notes Off
    midiWord(0xC0, 5, 0),     // program change: forwarded only
    midiWord(0xF8, 0, 0, 0x55),  // system: forwarded whole
};

// What the host must see of one message when pins 0 to builtPins - 1 exist: the reports of the gate
// outputs among them (after a note or controller), then the forward if pin 2 exists.
struct PinUse {
    size_t reports = 0;
    size_t forwards = 0;
};
PinUse expectedUse(uint32_t message, int32_t builtPins) {
    const uint32_t nibble = message >> 4 & 0xF;
    const bool reports = nibble == 0x8 || nibble == 0x9 || nibble == 0xB;
    PinUse use;
    if (reports && builtPins > 3) use.reports = static_cast<size_t>(builtPins - 3);
    if (builtPins > 2) use.forwards = 1;
    return use;
}

// Sends every kind of message, pin status events for every index around the table, and blocks, and
// checks as each host call arrives that it names a pin of the table (and the right pins at that).
void expectCallsStayInTable(OpenedModule& module, int32_t builtPins, const std::string& what) {
    std::vector<std::string> strays;
    module.host.onCall = [&](const HostCall& call) {
        const bool aboutAPin = call.opcode == static_cast<int32_t>(HostOpcode::ReportPinState) ||
                               call.opcode == static_cast<int32_t>(HostOpcode::EmitMidi) ||
                               call.opcode == static_cast<int32_t>(HostOpcode::QueryPinWord);
        const bool right = call.opcode == static_cast<int32_t>(HostOpcode::EmitMidi) ? call.index == 2
                           : call.opcode == static_cast<int32_t>(HostOpcode::ReportPinState) ? call.index >= 3
                                                                                              : false;
        if (aboutAPin && (call.index < 0 || call.index >= builtPins || !right))
            strays.push_back("opcode " + std::to_string(call.opcode) + " for pin " + std::to_string(call.index));
    };
    for (uint32_t message : kMessages) {
        module.host.clearCalls();
        module.instance.midi(5, message);
        const PinUse use = expectedUse(message, builtPins);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(message));
        EXPECT_EQ(module.host.count(HostOpcode::ReportPinState), use.reports)
            << inWords("with ", what, ", message ", hex, " reported ", module.host.count(HostOpcode::ReportPinState),
                       " output states instead of ", use.reports);
        EXPECT_EQ(module.host.count(HostOpcode::EmitMidi), use.forwards)
            << inWords("with ", what, ", message ", hex, " was forwarded ", module.host.count(HostOpcode::EmitMidi),
                       " times instead of ", use.forwards);
    }
    module.host.clearCalls();
    for (int32_t pin = -2; pin <= 20; ++pin)
        for (int32_t status : {0, 1, 2, -1}) module.instance.pinStatus(pin, status);
    EXPECT_TRUE(module.host.calls.empty()) << inWords("with ", what, ", a pin status event called the host");
    module.instance.midi(0, midiWord(0x90, 36, 1));
    module.instance.process(0, 4);
    EXPECT_EQ(module.instance.outputBits(0, 3), yptest::kOn)
        << inWords("with ", what, ", a note-on of note 36 did not set output C to 1.0");
    module.host.onCall = nullptr;
    EXPECT_EQ(strays, std::vector<std::string>{})
        << inWords("with ", what, ", the module called the host about a pin it does not have: ", strays.empty() ? "" : strays.front());
}

// With fewer pins built than the module describes, no call names a pin past the table.
TEST(PinTable, FewPinsFromTheHostKeepEveryCallInsideTheTable) {
    for (int32_t count : {0, 1, 2, 3, 4, 5, 14, -1}) {
        OpenedModule module(36, 4, count);
        expectCallsStayInTable(module, count > 0 ? count : 0, "pin count " + std::to_string(count));
    }
}

// A later Open with a count above 0 makes a new table of that size; one with 0 or less keeps the table
// that was there, and its pins.
TEST(PinTable, ALaterOpenKeepsTheTableUnlessItGetsAPositiveCount) {
    struct Case {
        std::vector<int32_t> counts;  // the answers to QueryPinCount at the Opens after the first, of 15
        int32_t builtPins;
    };
    const std::vector<Case> cases = {
        {{0}, 15}, {{-1}, 15}, {{INT32_MIN}, 15}, {{0, -7, 0}, 15}, {{5}, 5}, {{5, 0}, 5},
        {{3, -2}, 3}, {{2, 0}, 2}, {{1}, 1}, {{14, 0}, 14}, {{0, 9}, 9},
    };
    for (const Case& c : cases) {
        OpenedModule module(36, 4, 15);
        std::string what = "counts 15";
        for (int32_t count : c.counts) {
            module.host.pinCount = count;
            module.host.clearCalls();
            module.instance.open();
            EXPECT_EQ(module.host.calls, (std::vector<HostCall>{{module.instance.record(), 14, 0, 0, 0, 0.0f}}))
                << inWords("a later Open (after ", what, ") made other host calls than the one that asks the pin count");
            what += "," + std::to_string(count);
        }
        expectCallsStayInTable(module, c.builtPins, what);
    }
}

// Pin status events name pins; none of them reaches a host call, a level or the pins' own numbers,
// built or not, with whatever status.
TEST(Events, PinStatusChangesNothingTheHostSees) {
    OpenedModule module(36, 4);
    module.instance.midi(0, midiWord(0x90, 38, 1));
    module.host.clearCalls();
    for (int32_t pin : {0, 1, 2, 3, 9, 14, 15, 16, -1, 1000, INT32_MIN, INT32_MAX})
        for (int32_t status : {0, 1, 2, 3, -1, INT32_MIN}) module.instance.pinStatus(pin, status, 77);
    EXPECT_TRUE(module.host.calls.empty()) << inWords("a pin status event called the host");
    const uint32_t mask = module.renderMask();
    EXPECT_EQ(mask, 1u << 2) << inWords("pin status events changed the gates: ", yptest::onText(mask), " instead of output D alone");
    module.host.clearCalls();
    const uint32_t word = midiWord(0x90, 40, 1);
    module.instance.midi(3, word);
    const auto reports = module.host.callsOf(HostOpcode::ReportPinState);
    ASSERT_EQ(reports.size(), 12u) << inWords("after pin status events, a note-on reported ", reports.size(), " output states instead of 12");
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(reports[i].index, static_cast<int32_t>(3 + i))
            << inWords("after pin status events, report ", i + 1, " of a note-on named pin ", reports[i].index, " instead of ", 3 + i);
    EXPECT_EQ(module.host.calls.back(), (HostCall{module.instance.record(), 4, 2, static_cast<int32_t>(word), 3, 0.0f}))
        << inWords("after pin status events, a note-on at sample 3 was not forwarded on MIDI Out as it came, at sample 3");
}

// Events of a kind that is neither a pin status, MIDI nor a deferred call are ignored whatever they
// carry; an event entry call without an event does nothing either.
TEST(Events, OtherKindsAndMissingEventsDoNothing) {
    OpenedModule module(36, 4);
    module.instance.midi(0, midiWord(0x90, 38, 1));
    for (int32_t kind : {1, 3, 4, 20, 22, 100, -1, -2, INT32_MIN, INT32_MAX}) {
        module.host.clearCalls();
        // Read as MIDI it would light a key; read as a pin status it names pin 3.
        module.instance.event({9, kind, static_cast<int32_t>(midiWord(0x90, 45, 127)), 1, 3});
        EXPECT_TRUE(module.host.calls.empty()) << inWords("an event of kind ", kind, ", which the module does not take, called the host");
        const uint32_t mask = module.renderMask();
        EXPECT_EQ(mask, 1u << 2) << inWords("an event of kind ", kind, ", which the module does not take, left ", yptest::onText(mask),
                                            " instead of output D alone");
    }
    module.host.clearCalls();
    module.instance.record()->eventEntry(module.instance.record()->module, nullptr);
    EXPECT_TRUE(module.host.calls.empty()) << inWords("an event entry call without an event called the host");
    const uint32_t mask = module.renderMask();
    EXPECT_EQ(mask, 1u << 2) << inWords("an event entry call without an event left ", yptest::onText(mask), " instead of output D alone");
}

}  // namespace
