// Framework behaviour that the note gate module does not show, through a probe module of the tests'
// own: the describe loop and Repeats, value cells by kind, event routing, the hooks and the process
// operation. The probe lives in this program; the host layer drives it through its record as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/module_base.h"
#include "host/recording_host.h"

namespace {

using yp::ModuleBase;
using yp::PinKind;
using yp::PinProperties;
using yphost::HostCall;
using yphost::RecordingHost;

constexpr auto kStream = static_cast<int32_t>(PinKind::Stream);

// Describes the pins it is given and records what the framework asks of it.
class ProbeModule : public ModuleBase {
public:
    // Inside the initializer's parentheses `descriptions` names the parameter, not the member, so
    // the caller's vector is moved into the probe.
    ProbeModule(yp::HostCallback callback, void* hostData, std::vector<PinProperties> descriptions)
        : ModuleBase(callback, hostData), descriptions(std::move(descriptions)) {}

    // Plays the module's side of the describe loop: it logs each request, then copies out the
    // stored description, or refuses an index outside the list and leaves the record alone.
    bool describePin(int32_t index, PinProperties* props) noexcept override {
        // Logged before the range check, so refused indices show in the sequence too.
        describeCalls.push_back(index);
        // Must run before the description is copied in, as it tests that each byte of the incoming
        // record is zero.
        recordWasClear.push_back(std::all_of(reinterpret_cast<unsigned char*>(props),
                                             reinterpret_cast<unsigned char*>(props + 1),
                                             [](unsigned char b) { return b == 0; }));
        if (index < 0 || index >= static_cast<int32_t>(descriptions.size())) return false;
        *props = descriptions[static_cast<size_t>(index)];
        return true;
    }
    // Copies the status at the moment of the hook. A transient status is back at 0 once the event
    // returns, so reading the pin later would miss it.
    void onPinStatusChange(yp::Pin& pin) noexcept override { statusSeen.push_back({pin.index, pin.status}); }
    void handleMidi(int32_t clock, uint32_t message, uint16_t pinId) noexcept override {
        midiSeen.push_back({clock, static_cast<int32_t>(message), pinId});
    }
    void onOpcode8() noexcept override { ++opcode8Calls; }
    // The pointer is stored as an integer so that all three operands fit one vector. A later call
    // replaces the earlier values.
    void onOpcode12(int32_t value, int32_t index, void* ptr) noexcept override {
        opcode12Seen = {value, index, reinterpret_cast<intptr_t>(ptr)};
    }

    // Does nothing; it serves as an operation whose address differs from `processNothing`, so that
    // a switch can be observed.
    static void YP_CALL otherOperation(void*, int32_t, int32_t) noexcept {}

    std::vector<PinProperties> descriptions;
    std::vector<int32_t> describeCalls;
    std::vector<bool> recordWasClear;
    std::vector<std::pair<int32_t, int32_t>> statusSeen;
    std::vector<std::vector<int32_t>> midiSeen;
    int opcode8Calls = 0;
    std::vector<intptr_t> opcode12Seen;
};

// Fields not set here stay zero. A null `valueAddress` leaves the choice of value cell to the
// framework.
PinProperties pin(int32_t kind, void* valueAddress = nullptr, int32_t flags = 0) {
    PinProperties props{};
    props.kind = kind;
    props.valueAddress = valueAddress;
    props.flags = flags;
    return props;
}

// A probe made and driven as a host would, with the calls it makes recorded.
struct Probe {
    // The pin count is set before any Open can ask for it. The module gets the address of `host`
    // as its host data, which is how `callback` finds its way back.
    explicit Probe(std::vector<PinProperties> descriptions, int32_t pinCount = 0) {
        host.pinCount = pinCount;
        module = new ProbeModule(&callback, &host, std::move(descriptions));
        rec = module->pluginRecord();
    }
    // Sends opcode 1 unless the test already did, so the module is closed once.
    ~Probe() {
        if (rec != nullptr) dispatch(1);
    }
    // A static function has no probe to refer to, so it takes the host from the record's
    // `hostData`. The call is packed in `HostCall` order, with the pointer as an integer, and the
    // host's answer goes back to the framework.
    static intptr_t YP_CALL callback(yp::PluginRecord* r, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                     float opt) {
        return static_cast<RecordingHost*>(r->hostData)->answer({r, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
    }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        const int32_t result = rec->dispatchEntry(rec, opcode, index, value, ptr, opt);
        // The record is not to be used after a close, and the null also stops the destructor from
        // closing again.
        if (opcode == 1) rec = nullptr;
        return result;
    }
    // The clock comes last here because most tests don't care about it, but it is the first field
    // of the event.
    void event(int32_t kind, int32_t p1, int32_t p2, intptr_t ptr, int32_t clock = 0) {
        const yp::ModuleEvent e{clock, kind, p1, p2, ptr};
        rec->eventEntry(rec->module, &e);
    }
    RecordingHost host;
    ProbeModule* module;
    yp::PluginRecord* rec;
};

// Opcode 2 takes the rate from opt and opcode 3 the block size from value. Each call also fills
// the other operand with a decoy, and negative numbers are stored like any others.
TEST(Framework, SampleRateAndBlockSizeAreStoredUnchecked) {
    Probe probe({});
    EXPECT_EQ(probe.module->getSampleRate(), 44100.0f);
    EXPECT_EQ(probe.module->getBlockSize(), 1024);
    EXPECT_EQ(probe.dispatch(2, 0, 1, nullptr, 2.0f), 0);
    EXPECT_EQ(probe.module->getSampleRate(), 2.0f) << "the value operand plays no part";
    EXPECT_EQ(probe.dispatch(3, 0, 256, nullptr, 2.0f), 0);
    EXPECT_EQ(probe.module->getBlockSize(), 256) << "the opt operand plays no part";
    probe.dispatch(3, 0, -7);
    probe.dispatch(2, 0, 0, nullptr, -1.0f);
    EXPECT_EQ(probe.module->getBlockSize(), -7);
    EXPECT_EQ(probe.module->getSampleRate(), -1.0f);
    EXPECT_TRUE(probe.host.calls.empty());
}

TEST(Framework, HooksGetTheirOperands) {
    Probe probe({});
    int target = 0;
    // Index 1 and value 2 differ so that a swap would show: the hook receives value first, then
    // index.
    EXPECT_EQ(probe.dispatch(12, 1, 2, &target), 0);
    EXPECT_EQ(probe.module->opcode12Seen, (std::vector<intptr_t>{2, 1, reinterpret_cast<intptr_t>(&target)}));
    EXPECT_EQ(probe.dispatch(8, 5, 6, &target, 1.0f), 0);
    EXPECT_EQ(probe.module->opcode8Calls, 1);
}

// The base class refuses each index. Opcode 6 must then leave the caller's record untouched, which
// the 0x6B fill makes visible; clearing it first would fail here, unlike in Open, which clears a
// record of its own.
TEST(Framework, DescribePinOnAModuleThatDescribesNothing) {
    RecordingHost host;
    auto* module = new ModuleBase(&Probe::callback, &host);
    yp::PluginRecord* rec = module->pluginRecord();
    for (int32_t index : {0, 1, 14, -1}) {
        PinProperties props;
        std::memset(&props, 0x6B, sizeof props);
        EXPECT_EQ(rec->dispatchEntry(rec, 6, index, 0, &props, 0.0f), 0) << index;
        EXPECT_TRUE(std::all_of(reinterpret_cast<unsigned char*>(&props), reinterpret_cast<unsigned char*>(&props + 1),
                                [](unsigned char b) { return b == 0x6B; }));
    }
    rec->dispatchEntry(rec, 0, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(host.calls.size(), 1u) << "Open asks for the pin count and nothing else";
    EXPECT_EQ(module->pinAt(0), nullptr);
    EXPECT_EQ(rec->dispatchEntry(rec, 1, 0, 0, nullptr, 0.0f), 1);
}

// The describe loop: which indices are asked, in order, and which pins get built.
TEST(Framework, OpenAsksForDescriptionsInOrder) {
    // Kind 2 has no value cell, so building these pins asks the host nothing and the pin count
    // query stands alone in the call list.
    const std::vector<PinProperties> fifteen(15, pin(2));
    struct Case {
        int32_t count;
        std::vector<int32_t> asked;
        int32_t built;
    };
    std::vector<int32_t> upTo15 = {};
    for (int32_t i = 0; i <= 15; ++i) upTo15.push_back(i);
    // After the refusal at 15 the last described pin, 14, is asked for once more.
    upTo15.push_back(14);
    // Open asks from 0 until the module refuses or the index equals the pin count, which is itself
    // still asked. Count 10 therefore asks 0 to 10, then 9 again as the last pin. With a count of
    // 0 or less it asks for index 0 and builds nothing.
    const std::vector<Case> cases = {
        {15, upTo15, 15},
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9}, 10},
        {20, upTo15, 15},
        {1, {0, 1, 0}, 1},
        {0, {0}, 0},
        {-3, {0}, 0},
        {INT32_MIN, {0}, 0},
    };
    for (const Case& c : cases) {
        Probe probe(fifteen, c.count);
        probe.dispatch(0);
        EXPECT_EQ(probe.module->describeCalls, c.asked) << c.count;
        for (bool clear : probe.module->recordWasClear) EXPECT_TRUE(clear) << "the framework clears its record first";
        EXPECT_EQ(probe.module->builtPins(), c.built) << c.count;
        // The count is the host's number, with negatives raised to 0, and may exceed the pins
        // built: count 20 stays 20 with fifteen pins.
        EXPECT_EQ(probe.module->pinCount(), std::max(c.count, 0)) << c.count;
        // Runs from one below the first index to past the largest table, so both edges of the
        // lookup are tested.
        for (int32_t i = -1; i <= 20; ++i) {
            yp::Pin* p = probe.module->pinAt(i);
            EXPECT_EQ(p != nullptr, i >= 0 && i < c.built) << c.count << " pin " << i;
            if (p != nullptr) {
                EXPECT_EQ(p->index, i);
                EXPECT_EQ(p->module, probe.module);
            }
        }
        // Opcode 14 is the pin count query.
        EXPECT_EQ(probe.host.calls, (std::vector<HostCall>{{probe.rec, 14, 0, 0, 0, 0.0f}})) << c.count;
    }
}

TEST(Framework, ValueCellsByKind) {
    struct Case {
        int32_t kind;
        bool hasCell;
        bool asksHost;
    };
    // Kinds 0, 4, 5 and 6 point at the pin's own storage, and of these just kind 5 is filled from
    // the host. The rest, unknown numbers included, get a null value pointer.
    const std::vector<Case> cases = {{0, true, false}, {1, false, false}, {2, false, false}, {3, false, false},
                                     {4, true, false}, {5, true, true},   {6, true, false},  {7, false, false},
                                     {-1, false, false}, {INT32_MAX, false, false}};
    for (const Case& c : cases) {
        Probe probe({pin(c.kind)}, 1);
        // Set for each kind, so a kind that wrongly asked the host would show this word instead of
        // zero.
        probe.host.pinWords[0] = static_cast<int32_t>(0xCAFEF00D);
        probe.dispatch(0);
        yp::Pin* p = probe.module->pinAt(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->status, 0);
        EXPECT_EQ(p->valuePtr, c.hasCell ? static_cast<void*>(p->storage) : nullptr) << c.kind;
        uint32_t cell;
        // The storage is read directly, not through `valuePtr`, which is null for kinds without a
        // cell.
        std::memcpy(&cell, p->storage, sizeof cell);
        EXPECT_EQ(cell, c.asksHost ? 0xCAFEF00Du : 0u) << c.kind;
        EXPECT_EQ(probe.host.count(yp::HostOpcode::QueryPinWord), c.asksHost ? 1u : 0u) << c.kind;
    }
}

// An address supplied by the module wins over the kind: kinds 2 and 9, which otherwise have no
// cell, use it, and kind 5 no longer asks the host for a word.
TEST(Framework, AValueAddressIsUsedAsItIsAndNothingIsAsked) {
    for (int32_t kind : {0, 2, 4, 5, 6, 9}) {
        // Declared before the probe, so it outlives the module that holds its address.
        float variable = 0.0f;
        Probe probe({pin(kind, &variable)}, 1);
        probe.dispatch(0);
        EXPECT_EQ(probe.module->pinAt(0)->valuePtr, &variable) << kind;
        EXPECT_EQ(probe.host.calls.size(), 1u) << kind;
    }
}

// Four descriptions serve six pins: the last one carries Repeats, so pins 3, 4 and 5 are all built
// from it.
TEST(Framework, RepeatsExtendsTheLastKindToEveryCountedPin) {
    Probe probe({pin(2), pin(2), pin(4), pin(kStream, nullptr, yp::kPinRepeats)}, 6);
    // A different word for each pin proves that every repeated pin asks with its own index: pin 4
    // must hold 104, not a copy of pin 3's 103.
    for (int32_t i = 0; i < 6; ++i) probe.host.pinWords[i] = 100 + i;
    probe.dispatch(0);
    // Index 4 is refused, which ends the loop, and then 3 is asked again although the count is 6.
    EXPECT_EQ(probe.module->describeCalls, (std::vector<int32_t>{0, 1, 2, 3, 4, 3}));
    ASSERT_EQ(probe.module->builtPins(), 6);
    std::vector<int32_t> asked;
    for (const HostCall& call : probe.host.callsOf(yp::HostOpcode::QueryPinWord)) asked.push_back(call.index);
    EXPECT_EQ(asked, (std::vector<int32_t>{3, 4, 5}));
    for (int32_t i = 3; i < 6; ++i) {
        yp::Pin* p = probe.module->pinAt(i);
        EXPECT_EQ(p->kind, kStream);
        EXPECT_EQ(p->valuePtr, static_cast<void*>(p->storage));
        int32_t word;
        std::memcpy(&word, p->storage, sizeof word);
        EXPECT_EQ(word, 100 + i);
    }
}

// Just the described pin takes the address. If the repeats took it too, all four pins would share
// one variable. The extra low bits show that Repeats works alongside other flags.
TEST(Framework, RepeatedPinsNeverTakeTheValueAddress) {
    int32_t variable = 5;
    Probe probe({pin(6, &variable, yp::kPinRepeats | 0x7)}, 4);
    probe.dispatch(0);
    ASSERT_EQ(probe.module->builtPins(), 4);
    EXPECT_EQ(probe.module->pinAt(0)->valuePtr, &variable);
    for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(probe.module->pinAt(i)->valuePtr, probe.module->pinAt(i)->storage);
}

TEST(Framework, OtherFlagsDoNotRepeat) {
    // Bits other than Repeats, the sign bit among them, leave the table at the one described pin
    // although the host counts four.
    Probe probe({pin(5, nullptr, 0x7 | 0x10 | INT32_MIN)}, 4);
    probe.dispatch(0);
    EXPECT_EQ(probe.module->builtPins(), 1);
}

TEST(Framework, LaterOpensReplaceOrKeepTheTable) {
    Probe probe({pin(5), pin(5), pin(5)}, 3);
    probe.dispatch(0);
    ASSERT_EQ(probe.module->builtPins(), 3);

    // An Open that reads a count of 0 must not drop the pins, since their values may still be in
    // use.
    probe.host.pinCount = 0;  // keeps the table, builds nothing again
    // Without this the queries of the first Open would be counted below.
    probe.host.clearCalls();
    probe.dispatch(0);
    EXPECT_EQ(probe.module->builtPins(), 3);
    EXPECT_EQ(probe.host.count(yp::HostOpcode::QueryPinWord), 0u);

    probe.host.pinCount = 2;  // a new table
    probe.dispatch(0);
    EXPECT_EQ(probe.module->pinCount(), 2);
    EXPECT_EQ(probe.module->builtPins(), 2);
    // The new table is smaller, so the old third pin must no longer be reachable.
    EXPECT_EQ(probe.module->pinAt(2), nullptr);
}

// Three pins are described but five counted, so indices 3 and 4 lie within the count and still
// have no pin.
TEST(Framework, PinStatusEventsReachOnlyBuiltPins) {
    Probe probe({pin(2), pin(2), pin(2)}, 5);
    probe.dispatch(0);
    // A kind 0 event carries the status in its first operand and the pin index in ptr. Status 1 is
    // transient; status 2 stays on the pin.
    probe.event(0, 1, 0, 2);
    probe.event(0, 2, 0, 1);
    EXPECT_EQ(probe.module->statusSeen, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 2}}));
    EXPECT_EQ(probe.module->pinAt(2)->status, 0) << "a transient status does not stay";
    EXPECT_EQ(probe.module->pinAt(1)->status, 2);

    // Negative, unbuilt, past the count, and (on wide builds) beyond 32 bits.
    for (intptr_t index : {intptr_t{-1}, intptr_t{3}, intptr_t{4}, intptr_t{5}, intptr_t{INT32_MAX},
                           static_cast<intptr_t>(sizeof(intptr_t) > 4 ? (intptr_t{1} << 32 | 1) : -2)})
        probe.event(0, 1, 0, index);
    // On wide builds the last index is 2^32 + 1. Cut to 32 bits before the check it would pass as
    // pin 1 and add a third entry.
    EXPECT_EQ(probe.module->statusSeen.size(), 2u);
    EXPECT_TRUE(probe.host.calls.size() == 1u) << "events call nothing themselves";

    // Before Open there is no pin table, so even index 0 has to be ignored.
    Probe unopened({pin(2)}, 1);
    unopened.event(0, 1, 0, 0);
    EXPECT_TRUE(unopened.module->statusSeen.empty());
}

// The operation is a plain function pointer that receives just the module, so it leaves its traces
// in globals.
int deferredRuns = 0;
void* deferredWith = nullptr;
void YP_CALL deferred(void* module) {
    ++deferredRuns;
    deferredWith = module;
}

TEST(Framework, EventRouting) {
    Probe probe({pin(2)}, 1);
    probe.dispatch(0);
    // The message arrives with all 32 bits and the negative clock intact, while the pin id is cut
    // to its low 16 bits: 0x7ABC0003 becomes 3.
    probe.event(2, static_cast<int32_t>(0xF1234590), 0x7ABC0003, 0, -77);
    EXPECT_EQ(probe.module->midiSeen, (std::vector<std::vector<int32_t>>{{-77, static_cast<int32_t>(0xF1234590), 3}}));

    // A kind 21 event holds a function address in ptr, which is called with the module as its
    // argument.
    probe.event(21, 0, 0, reinterpret_cast<intptr_t>(&deferred));
    EXPECT_EQ(deferredRuns, 1);
    EXPECT_EQ(deferredWith, probe.rec->module);
    probe.event(21, 0, 0, 0);  // no operation to run

    // Neighbours of the handled kinds and extreme values; the counts below must stay where they
    // were.
    for (int32_t kind : {1, 3, 20, 22, -1, INT32_MAX}) probe.event(kind, 1, 1, 0);
    EXPECT_EQ(probe.module->midiSeen.size(), 1u);
    EXPECT_TRUE(probe.module->statusSeen.empty());
    EXPECT_EQ(deferredRuns, 1);
    EXPECT_EQ(probe.host.calls.size(), 1u);
}

// Pins 7 and 2 are used so that an index of 0, or one taken from another pin, would show. The
// state report and the MIDI word carry their clock in ptr, and the clock query has no pin.
TEST(Framework, PinsSpeakToTheHostWithTheirIndex) {
    std::vector<PinProperties> eight(8, pin(2));
    Probe probe(eight, 8);
    probe.dispatch(0);
    probe.host.clearCalls();
    EXPECT_EQ(probe.module->pinAt(7)->reportState(-123, 1), 0);
    probe.module->pinAt(2)->emitMidi(456, 0xFF00FF90u);
    EXPECT_EQ(probe.module->queryClock(), 1000);
    const std::vector<HostCall> expected = {{probe.rec, 0, 7, 1, -123, 0.0f},
                                            {probe.rec, 4, 2, static_cast<int32_t>(0xFF00FF90u), 456, 0.0f},
                                            {probe.rec, 3, 0, 0, 0, 0.0f}};
    EXPECT_EQ(probe.host.calls, expected);
}

// The host may read the record's entry as soon as it is told, so the new operation must already be
// there when opcode 22 arrives.
TEST(Framework, SetProcessOperationPublishesBeforeTelling) {
    Probe probe({});
    EXPECT_EQ(probe.rec->processEntry, &ModuleBase::processNothing);
    std::vector<yp::ProcessEntry> entryAtNotice;
    // Runs during the call and so catches the entry as the host would see it at that moment.
    // Looking after the setter returned could not tell the two orders apart.
    probe.host.onCall = [&](const HostCall& call) {
        if (call.opcode == 22) entryAtNotice.push_back(call.record->processEntry);
    };
    probe.module->setProcessOperation(&ModuleBase::processNothing);
    EXPECT_TRUE(entryAtNotice.empty()) << "the current operation again sends nothing";
    probe.module->setProcessOperation(&ProbeModule::otherOperation);
    probe.module->setProcessOperation(&ProbeModule::otherOperation);
    probe.module->setProcessOperation(&ModuleBase::processNothing);
    // Four calls, two changes: setting the current operation again is silent. Were the notice sent
    // first, the list would start with `processNothing`.
    EXPECT_EQ(entryAtNotice, (std::vector<yp::ProcessEntry>{&ProbeModule::otherOperation, &ModuleBase::processNothing}));
    EXPECT_EQ(probe.module->processOperationNow(), &ModuleBase::processNothing);
}

// With a null callback, requests are answered with 0 instead of being made. The pin count is then
// 0, so Open asks for index 0 and builds no table, although two pins are described.
TEST(Framework, WithoutACallbackEveryRequestAnswersZero) {
    auto* module = new ProbeModule(nullptr, nullptr, {pin(5), pin(5)});
    yp::PluginRecord* rec = module->pluginRecord();
    rec->dispatchEntry(rec, 0, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(module->describeCalls, std::vector<int32_t>{0}) << "no pin count, no table";
    EXPECT_EQ(module->queryClock(), 0);
    EXPECT_EQ(module->callHost(yp::HostOpcode::QueryPinCount), 0);
    // The entry changes even though there is no host to tell.
    module->setProcessOperation(&ProbeModule::otherOperation);
    EXPECT_EQ(rec->processEntry, &ProbeModule::otherOperation);
    EXPECT_EQ(rec->dispatchEntry(rec, 1, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
