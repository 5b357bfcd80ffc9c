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
using yptest::inWords;
using yptest::plugin;

// The fields are read before anything but construction has run, so the values checked here are the
// ones creation left in the record. The ASSERT on valid() must stay first, because the lines after
// it dereference the record.
TEST(Record, IsFilledAtCreation) {
    RecordingHost host;
    Instance instance(host, plugin());
    ASSERT_TRUE(instance.valid()) << inWords("makeModule(0, 1, ...) made no instance");
    const yp::PluginRecord* rec = instance.record();
    // These are the bytes of 0x5345504C with the least significant byte first. Comparing raw
    // memory pins the byte order and also the word's place at offset 0 of the record, which a
    // comparison of a named field would not.
    const unsigned char magicBytes[4] = {0x4C, 0x50, 0x45, 0x53};
    EXPECT_EQ(std::memcmp(rec, magicBytes, 4), 0) << inWords("the instance's record does not begin with the magic word 0x5345504C");
    EXPECT_EQ(rec->version, 1u) << inWords("the instance's record gives version ", rec->version, ", not 1");
    EXPECT_EQ(rec->hostData, &instance) << inWords("the record does not hold the hostData word makeModule was given");
    EXPECT_NE(rec->module, nullptr) << inWords("the record's module word is null");
    EXPECT_EQ(rec->reserved0, 0) << inWords("the record's reserved word after the version is not 0");
    for (intptr_t word : rec->reserved1) EXPECT_EQ(word, 0) << inWords("a reserved word at the record's end is not 0");
    EXPECT_NE(rec->dispatchEntry, nullptr) << inWords("the record has no dispatcher entry");
    EXPECT_NE(rec->eventEntry, nullptr) << inWords("the record has no event entry");
    EXPECT_TRUE(host.calls.empty()) << inWords("makeModule called the host");

    // Before Open the process entry is the do-nothing one: it writes no buffer.
    instance.connect();
    // The buffers have to be in place before the block runs. Without them a block that writes
    // nothing and a block that has nowhere to write would look the same.
    instance.allocateOutputs(16);
    instance.process(0, 16);
    for (int k = 0; k < 12; ++k)
        for (size_t i = 0; i < 16; ++i)
            ASSERT_EQ(instance.outputBits(k, i), yphost::kUnwrittenSample)
                << inWords("a block before Open wrote ", yptest::outputName(k), " at sample ", i);
    EXPECT_TRUE(host.calls.empty()) << inWords("a block before Open called the host");
}

TEST(Record, OpenInstallsTheRendererAndTellsTheHostOnce) {
    RecordingHost host;
    Instance instance(host, plugin());
    // Open replaces the entry inside the same record, so the old value is copied out first;
    // reading it through the record afterwards would compare the new entry with itself.
    const yp::ProcessEntry before = instance.record()->processEntry;
    instance.open();
    EXPECT_EQ(host.count(HostOpcode::ProcessEntryChanged), 1u)
        << inWords("the first Open told the host ", host.count(HostOpcode::ProcessEntryChanged), " times of a new process entry, not once");
    EXPECT_NE(instance.record()->processEntry, before) << inWords("Open left the record's process entry as it was");
    // The host took the entry afresh when told, so the record was current at that moment.
    EXPECT_EQ(instance.currentProcessEntry(), instance.record()->processEntry)
        << inWords("when Open told the host of a new process entry, the record did not hold it yet");
    // The last call is compared rather than the whole list, so Open may make other host calls as
    // long as this notice comes after them.
    const HostCall last = host.calls.back();
    EXPECT_EQ(last, (HostCall{instance.record(), 22, 0, 0, 0, 0.0f}))
        << inWords("Open did not end with the notice of its new process entry (opcode 22)");

    // The call list is not cleared between the two Opens, so the count of 1 below is the total for
    // both.
    instance.open();
    EXPECT_EQ(host.count(HostOpcode::ProcessEntryChanged), 1u) << inWords("a second Open told the host again of the process entry");
}

TEST(Dispatcher, UnservedOpcodesYieldZeroAndDoNothing) {
    yptest::OpenedModule module;
    // Note 38 is two above the window's lowest note, 36, so it turns on gate 2. One gate on and
    // eleven off gives the loop a state in which a stray opcode could show itself by clearing a
    // gate or by setting one.
    module.instance.midi(0, yptest::midiWord(0x90, 38, 1));
    // This drops whatever was recorded up to here, so that the emptiness test after the loop
    // speaks of the unserved opcodes alone.
    module.host.clearCalls();
    // The list takes numbers lying between served opcodes, the number 22 that the module itself
    // uses towards the host, and negative and extreme values that would go wrong if an opcode were
    // used as an index without a range test. The other arguments are nonzero, so an opcode that
    // did act would have something to act on.
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 13, 14, 22, 100, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(module.instance.dispatch(opcode, 3, 4, &module, 5.0f), 0)
            << inWords("the dispatcher answered opcode ", opcode, ", which it does not serve, with other than 0");
    }
    EXPECT_TRUE(module.host.calls.empty()) << inWords("an opcode the dispatcher does not serve called the host");
    // renderMask runs a block, and a block may call the host, so this has to come after the test
    // that the host was not called.
    const uint32_t mask = module.renderMask();
    EXPECT_EQ(mask, 1u << 2) << inWords("opcodes the dispatcher does not serve changed the gates: ", yptest::onText(mask),
                                        " instead of output D alone");
}

// The calls share one instance and their order matters: Close frees it, so it must stay last, and
// nothing may be dispatched afterwards.
TEST(Dispatcher, ServedOpcodesAnswerAsTheyShould) {
    RecordingHost host;
    Instance instance(host, plugin());
    EXPECT_EQ(instance.setSampleRate(48000.0f), 0) << inWords("SetSampleRate did not answer 0");
    EXPECT_EQ(instance.setBlockSize(256), 0) << inWords("SetBlockSize did not answer 0");
    EXPECT_EQ(instance.dispatch(ModuleOpcode::Opcode8), 0) << inWords("opcode 8 did not answer 0");
    EXPECT_EQ(instance.dispatch(ModuleOpcode::Opcode12, 1, 2, &host), 0) << inWords("opcode 12 did not answer 0");
    EXPECT_EQ(instance.open(), 0) << inWords("Open did not answer 0");
    // Pin 0 exists, so the null record is the one reason for the answer 0 here. With a record, the
    // same index answers 1.
    EXPECT_EQ(instance.dispatch(ModuleOpcode::DescribePin, 0, 0, nullptr), 0)
        << inWords("DescribePin without a record to describe into did not answer 0");
    EXPECT_EQ(instance.close(), 1) << inWords("Close did not answer 1");
    EXPECT_FALSE(instance.valid()) << inWords("the instance is still there after Close");
}

// Close has to work on an instance whose Open never ran, and it must end it without a call to the
// host.
TEST(Dispatcher, CloseWithoutOpenFreesTheInstance) {
    RecordingHost host;
    Instance instance(host, plugin());
    EXPECT_EQ(instance.close(), 1) << inWords("Close without an Open did not answer 1");
    EXPECT_TRUE(host.calls.empty()) << inWords("Close without an Open called the host");
}

// DescribePin into a host record whose eight words all hold a marker: each row writes its own words
// and leaves the rest as the host had them.
TEST(PinDescriptions, EachRowWritesItsWordsOnly) {
    RecordingHost host;
    Instance instance(host, plugin());
    const char* marker = "marker";
    // Each word gets a value the module has no cause to write: 77 is neither a direction (0 or 1)
    // nor one of the kinds expected below (0, 2 or 5), and the pointers belong to this test. A
    // word that still holds its marker after DescribePin was therefore left alone.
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
    // Filled by the loop for pins 3 to 14 and compared once the loop is done. With 8-byte
    // pointers, output 11's address must lie 88 bytes beyond output 0's.
    void* gateAddresses[12];
    for (int32_t index = 0; index < 15; ++index) {
        yp::PinProperties props = markedRecord();
        const std::string pin = "pin " + std::to_string(index) + " (" + yptest::kPinNames[index] + ")";
        // This is an ASSERT because the rest of the turn reads what the call wrote, and the
        // spacing test after the loop needs all twelve addresses filled in.
        ASSERT_TRUE(instance.describe(index, props)) << inWords("DescribePin for ", pin, " did not answer 1");
        EXPECT_STREQ(props.name, yptest::kPinNames[index]) << inWords(pin, " is named \"", props.name != nullptr ? props.name : "(nothing)", "\"");
        EXPECT_EQ(props.flags, 0x5A5A) << inWords("DescribePin for ", pin, " wrote the flags word, which is the host's");
        EXPECT_EQ(props.spare, 0x5A5A) << inWords("DescribePin for ", pin, " wrote the spare word, which is the host's");
        if (index == 0) {
            EXPECT_EQ(props.direction, 0) << inWords(pin, " is not an input");
            EXPECT_EQ(props.kind, 0) << inWords(pin, " is not of the Enumerated kind (0) but of kind ", props.kind);
            // The exact address is private to the instance, so the test can ask no more than that
            // the marker was replaced.
            EXPECT_NE(props.valueAddress, &host) << inWords(pin, " gives the host no address to write its value to");
            EXPECT_STREQ(props.defaultText, "3") << inWords(pin, " does not default to \"3\"");
            // Entry n carries the value 12 * n, so entry 3 stands for 36 and entry 11 for 132. The
            // text is compared whole, since a host parses it.
            EXPECT_STREQ(props.kindText, "0=0,1=12,2=24,3=36,4=48,5=60,6=72,7=84,8=96,9=108,10=120,11=132")
                << inWords(pin, " does not list the twelve choices 0=0 to 11=132");
        } else if (index <= 2) {
            // Pins 1 and 2 share a branch because they differ in direction only: pin 1 takes MIDI
            // in (0) and pin 2 sends it out (1).
            EXPECT_EQ(props.direction, index == 1 ? 0 : 1) << inWords(pin, " is not an ", index == 1 ? "input" : "output");
            EXPECT_EQ(props.kind, 2) << inWords(pin, " is not of the MIDI kind (2) but of kind ", props.kind);
            EXPECT_EQ(props.valueAddress, &host) << inWords("DescribePin for ", pin, " wrote a value address, which a MIDI pin has none of");
            // EXPECT_EQ on two char pointers compares addresses, not characters, so even an equal
            // text written in place of the marker would be noticed.
            EXPECT_EQ(props.defaultText, marker) << inWords("DescribePin for ", pin, " wrote a default text, which a MIDI pin has none of");
            EXPECT_EQ(props.kindText, marker) << inWords("DescribePin for ", pin, " wrote a choice list, which a MIDI pin has none of");
        } else {
            EXPECT_EQ(props.direction, 1) << inWords(pin, " is not an output");
            EXPECT_EQ(props.kind, 5) << inWords(pin, " is not of the Stream kind (5) but of kind ", props.kind);
            EXPECT_STREQ(props.defaultText, "0") << inWords(pin, " does not default to \"0\"");
            EXPECT_EQ(props.kindText, marker) << inWords("DescribePin for ", pin, " wrote a choice list, which a stream has none of");
            // Pins 0 to 2 come before the gates, so pin 3 fills slot 0 and pin 14 fills slot 11.
            gateAddresses[index - 3] = props.valueAddress;
        }
    }
    // The twelve buffer variables are consecutive pointers, output 0 first.
    for (int k = 1; k < 12; ++k)
        EXPECT_EQ(static_cast<char*>(gateAddresses[k]) - static_cast<char*>(gateAddresses[0]),
                  static_cast<std::ptrdiff_t>(k * sizeof(float*)))
            << inWords("the buffer address of ", yptest::outputName(k), " does not follow output C's at ", k, " pointers' distance");

    // 15 is the first index past the last pin. The negative values catch a range test that has an
    // upper bound only.
    for (int32_t index : {15, 16, 1000, -1, INT32_MIN}) {
        yp::PinProperties props = markedRecord();
        // The copy lets memcmp cover the whole record at once, so a refused index that changed
        // even one word is noticed.
        const yp::PinProperties before = props;
        EXPECT_FALSE(instance.describe(index, props)) << inWords("DescribePin answered 1 for pin ", index, ", which does not exist");
        EXPECT_EQ(std::memcmp(&props, &before, sizeof props), 0) << inWords("DescribePin for pin ", index, ", which does not exist, wrote the host's record");
    }
    EXPECT_TRUE(host.calls.empty()) << inWords("DescribePin called the host");
}

TEST(PinDescriptions, TheHostWritesThroughTheValueAddresses) {
    // A buffer stored through the value address of pin 3 + k is the one output k is rendered into.
    for (int k = 0; k < 12; ++k) {
        // A fresh module for each k means no gate is left on from the turn before, so exactly one
        // output may be on.
        yptest::OpenedModule module(36, 4);
        module.instance.midi(0, yptest::midiWord(0x90, 36 + k, 64));
        module.instance.process(0, 4);
        // Sample 3 is the last of the four-sample block. All twelve outputs are read, so two
        // swapped addresses would show as one gate missing and another wrongly on.
        for (int other = 0; other < 12; ++other)
            EXPECT_EQ(module.instance.outputBits(other, 3), other == k ? yptest::kOn : yptest::kOff)
                << inWords("a note-on of note ", 36 + k, " left ", yptest::outputName(other), " at ",
                           yptest::levelText(module.instance.outputBits(other, 3)), " in the buffer written through its pin's value address");
    }
}

// Both instances live at the same time, so gate state or a host pointer shared between them would
// show up in the one that received no message.
TEST(Instances, ACallThroughOneRecordActsOnItsInstanceOnly) {
    yptest::OpenedModule a, b;
    a.instance.midi(0, yptest::midiWord(0x90, 40, 100));
    EXPECT_TRUE(b.host.calls.empty()) << inWords("a message to one instance called the host of another");
    // Rendering both instances after the single message is what tells apart their gates: note 40
    // minus the base 36 gives bit 4 in a, while b must stay at 0.
    const uint32_t maskA = a.renderMask(), maskB = b.renderMask();
    EXPECT_EQ(maskA, 1u << 4) << inWords("a note-on of note 40 left ", yptest::onText(maskA), " instead of output E");
    EXPECT_EQ(maskB, 0u) << inWords("a note-on sent to one instance left ", yptest::onText(maskB), " in another");
    for (const HostCall& call : a.host.calls)
        EXPECT_EQ(call.record, a.instance.record()) << inWords("an instance called its host with another instance's record");
}

}  // namespace
