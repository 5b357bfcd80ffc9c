// The instance record, the dispatcher and the note gate module's pin descriptions, from the host's side.
#include <cstring>
#include <string>

#include "tests/plugin_fixture.h"

namespace {

using yphost::HostCall;
using yphost::Instance;
using yphost::RecordingHost;
using yp::HostOpcode;
using yp::ModuleOpcode;
using yptest::plugin;

TEST(Record, IsFilledAtCreation) {
    RecordingHost host;
    Instance instance(host, plugin());
    ASSERT_TRUE(instance.valid());
    const yp::PluginRecord* rec = instance.record();
    // The first four bytes are compared in memory order, whatever integer the host would read from
    // them.
    const unsigned char magicBytes[4] = {0x4C, 0x50, 0x45, 0x53};
    EXPECT_EQ(std::memcmp(rec, magicBytes, 4), 0);
    EXPECT_EQ(rec->version, 1u);
    // An Instance puts its own address here, whereas records made for recordingCallback hold the
    // RecordingHost.
    EXPECT_EQ(rec->hostData, &instance);
    EXPECT_NE(rec->module, nullptr);
    EXPECT_EQ(rec->reserved0, 0);
    for (intptr_t word : rec->reserved1) EXPECT_EQ(word, 0);
    EXPECT_NE(rec->dispatchEntry, nullptr);
    EXPECT_NE(rec->eventEntry, nullptr);
    EXPECT_TRUE(host.calls.empty()) << "creation calls nothing";

    // Before Open the process entry is the do-nothing one: it writes no buffer.
    instance.connect();
    instance.allocateOutputs(16);
    instance.process(0, 16);
    // allocateOutputs filled the buffers with the unwritten pattern, so even a block of 0.0f would
    // show here.
    for (int k = 0; k < 12; ++k)
        for (size_t i = 0; i < 16; ++i) ASSERT_EQ(instance.outputBits(k, i), yphost::kUnwrittenSample);
    EXPECT_TRUE(host.calls.empty());
}

TEST(Record, OpenInstallsTheRendererAndTellsTheHostOnce) {
    RecordingHost host;
    Instance instance(host, plugin());
    // Taken before open() so that the entry installed there can be told from the one set at
    // creation.
    const yp::ProcessEntry before = instance.record()->processEntry;
    instance.open();
    EXPECT_EQ(host.count(HostOpcode::ProcessEntryChanged), 1u);
    EXPECT_NE(instance.record()->processEntry, before);
    // The host took the entry afresh when told, so the record was current at that moment.
    EXPECT_EQ(instance.currentProcessEntry(), instance.record()->processEntry);
    const HostCall last = host.calls.back();
    EXPECT_EQ(last, (HostCall{instance.record(), 22, 0, 0, 0, 0.0f})) << "the notice ends Open";

    // The calls are not cleared between the two Opens, so a count that stays at 1 covers both.
    instance.open();
    EXPECT_EQ(host.count(HostOpcode::ProcessEntryChanged), 1u) << "a later Open sends no second notice";
}

TEST(Dispatcher, UnservedOpcodesYieldZeroAndDoNothing) {
    yptest::OpenedModule module;
    // With the Octave value 36, note 38 lights output 38 - 36 = 2, a state that a wrongly served
    // opcode could disturb.
    module.instance.midi(0, yptest::midiWord(0x90, 38, 1));
    module.host.clearCalls();
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 13, 14, 22, 100, -1, INT32_MIN, INT32_MAX}) {
        // The arguments are non-zero and the pointer is valid, so the answer 0 cannot come from
        // missing arguments.
        EXPECT_EQ(module.instance.dispatch(opcode, 3, 4, &module, 5.0f), 0) << opcode;
    }
    // Checked before renderMask, because rendering a block can itself call the host.
    EXPECT_TRUE(module.host.calls.empty());
    EXPECT_EQ(module.renderMask(), 1u << 2) << "the gate levels are as they were";
}

TEST(Dispatcher, ServedOpcodesAnswerAsTheyShould) {
    RecordingHost host;
    Instance instance(host, plugin());
    EXPECT_EQ(instance.setSampleRate(48000.0f), 0);
    EXPECT_EQ(instance.setBlockSize(256), 0);
    EXPECT_EQ(instance.dispatch(ModuleOpcode::Opcode8), 0);
    EXPECT_EQ(instance.dispatch(ModuleOpcode::Opcode12, 1, 2, &host), 0);
    EXPECT_EQ(instance.open(), 0);
    EXPECT_EQ(instance.dispatch(ModuleOpcode::DescribePin, 0, 0, nullptr), 0) << "no record to describe into";
    // Close has to come last: it answers 1, and the Instance is no longer valid after it.
    EXPECT_EQ(instance.close(), 1);
    EXPECT_FALSE(instance.valid());
}

TEST(Dispatcher, CloseWithoutOpenFreesTheInstance) {
    RecordingHost host;
    Instance instance(host, plugin());
    EXPECT_EQ(instance.close(), 1);
    EXPECT_TRUE(host.calls.empty());
}

// DescribePin into a host record whose eight words all hold a marker: each row writes its own words
// and leaves the rest as the host had them.
TEST(PinDescriptions, EachRowWritesItsWordsOnly) {
    RecordingHost host;
    Instance instance(host, plugin());
    const char* marker = "marker";
    // Gives each index a fresh record, so words written for one pin cannot pass as those of the
    // next. The marker texts are later compared by address, which shows that the word itself was
    // left alone.
    const auto markedRecord = [&] {
        yp::PinProperties props;
        props.valueAddress = &host;
        props.direction = 77;
        props.kind = 77;
        props.name = marker;
        props.defaultText = marker;
        props.kindText = marker;
        props.flags = 0x5A5A;
        props.spare = 0x5A5A;
        return props;
    };
    const char* const names[15] = {"Octave", "MIDI In", "MIDI Out", "C", "C#", "D",  "D#", "E",
                                   "F",      "F#",      "G",        "G#", "A", "A#", "B"};
    void* gateAddresses[12];
    for (int32_t index = 0; index < 15; ++index) {
        yp::PinProperties props = markedRecord();
        ASSERT_TRUE(instance.describe(index, props)) << index;
        EXPECT_STREQ(props.name, names[index]);
        EXPECT_EQ(props.flags, 0x5A5A) << index;
        EXPECT_EQ(props.spare, 0x5A5A) << index;
        if (index == 0) {
            EXPECT_EQ(props.direction, 0);
            EXPECT_EQ(props.kind, 0);
            EXPECT_NE(props.valueAddress, &host);
            EXPECT_STREQ(props.defaultText, "3");
            EXPECT_STREQ(props.kindText, "0=0,1=12,2=24,3=36,4=48,5=60,6=72,7=84,8=96,9=108,10=120,11=132");
        } else if (index <= 2) {
            // Pins 1 and 2 differ in name and direction, 0 for pin 1 and 1 for pin 2. Their
            // valueAddress and both texts must keep the host's markers.
            EXPECT_EQ(props.direction, index == 1 ? 0 : 1);
            EXPECT_EQ(props.kind, 2);
            EXPECT_EQ(props.valueAddress, &host);
            EXPECT_EQ(props.defaultText, marker);
            EXPECT_EQ(props.kindText, marker);
        } else {
            EXPECT_EQ(props.direction, 1);
            EXPECT_EQ(props.kind, 5);
            EXPECT_STREQ(props.defaultText, "0");
            EXPECT_EQ(props.kindText, marker);
            // Pins 3 to 14 go to slots 0 to 11, so pin 7 fills slot 4.
            gateAddresses[index - 3] = props.valueAddress;
        }
    }
    // The twelve buffer variables are consecutive pointers, output 0 first.
    for (int k = 1; k < 12; ++k)
        EXPECT_EQ(static_cast<char*>(gateAddresses[k]) - static_cast<char*>(gateAddresses[0]),
                  static_cast<std::ptrdiff_t>(k * sizeof(float*)));

    // 15 is the first index past the last pin. A refused index must leave the whole record as it
    // was, hence the comparison of its bytes.
    for (int32_t index : {15, 16, 1000, -1, INT32_MIN}) {
        yp::PinProperties props = markedRecord();
        const yp::PinProperties before = props;
        EXPECT_FALSE(instance.describe(index, props)) << index;
        EXPECT_EQ(std::memcmp(&props, &before, sizeof props), 0) << index;
    }
    EXPECT_TRUE(host.calls.empty()) << "describing calls nothing";
}

TEST(PinDescriptions, TheHostWritesThroughTheValueAddresses) {
    // A buffer stored through the value address of pin 3 + k is the one output k is rendered into.
    for (int k = 0; k < 12; ++k) {
        // A new module for each k starts with its keys off, so exactly one output may be on.
        yptest::OpenedModule module(36, 4);
        // With base 36, note 36 + k belongs to output k: for k = 4 that is note 40.
        module.instance.midi(0, yptest::midiWord(0x90, 36 + k, 64));
        module.instance.process(0, 4);
        for (int other = 0; other < 12; ++other)
            EXPECT_EQ(module.instance.outputBits(other, 3), other == k ? yptest::kOn : yptest::kOff) << k << "," << other;
    }
}

TEST(Instances, ACallThroughOneRecordActsOnItsInstanceOnly) {
    // Each module has its own RecordingHost, so a call that went to the wrong host would show up
    // in b.
    yptest::OpenedModule a, b;
    a.instance.midi(0, yptest::midiWord(0x90, 40, 100));
    EXPECT_TRUE(b.host.calls.empty());
    EXPECT_EQ(a.renderMask(), 1u << 4);
    EXPECT_EQ(b.renderMask(), 0u);
    // Runs after a has rendered, so it covers calls from the message and from the block.
    for (const HostCall& call : a.host.calls) EXPECT_EQ(call.record, a.instance.record());
}

}  // namespace
