// The module type's description and the creation of instances, through the two exports.
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using yptest::inWords;
using yptest::plugin;

// The host's record, with room past the module's 24 bytes; every byte starts as 0xAB.
struct PaddedProperties {
    // The fill runs in the constructor body, after the members are set up, so it covers the
    // padding too and any byte a call writes stands out.
    PaddedProperties() { std::memset(this, 0xAB, sizeof *this); }
    yp::ModuleProperties props;
    // An overrun past props lands here and changes the pattern instead of damaging the stack.
    unsigned char tail[16];
};

// Shows that a call left a range alone. A written byte that happens to equal value goes unnoticed,
// and a size of 0 gives true.
bool allBytesAre(const void* data, size_t size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

TEST(ModuleDescription, DescribesTheOneModuleType) {
    PaddedProperties record;
    // Stops the test on failure, because the name and about fields would still hold the fill
    // pattern and the checks below read text through them.
    ASSERT_EQ(plugin().getModuleProperties(0, &record.props), 1) << inWords("getModuleProperties(0) did not answer 1: the host finds no module");

    EXPECT_EQ(record.props.interfaceVersion, 2120)
        << inWords("the module gives interface version ", record.props.interfaceVersion, ", not 2120");
    EXPECT_STREQ(record.props.name, "Yolta Pellora") << inWords("the module's name is not \"Yolta Pellora\"");
    // On char pointers EXPECT_EQ compares the addresses, so an equal copy of the text at another
    // place fails here.
    EXPECT_EQ(record.props.id, record.props.name) << inWords("the module's id is not the very text of its name");
    // The range starts at unused0 and is two words long, so it takes in the word after it as well:
    // 8 bytes, 12 to 19.
    EXPECT_TRUE(allBytesAre(&record.props.unused0, sizeof record.props.unused0 * 2, 0xAB))
        << inWords("getModuleProperties wrote into words 12 to 19 of the host's record, which are the host's");
    EXPECT_TRUE(allBytesAre(record.tail, sizeof record.tail, 0xAB))
        << inWords("getModuleProperties wrote past the end of the host's record");

    const std::string about = record.props.about;
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(about.rfind("Yolta Pellora v1.4\n", 0), 0u) << inWords("the about text does not begin with \"Yolta Pellora v1.4\"");
    EXPECT_EQ(about.find('\r'), std::string::npos) << inWords("the about text holds a carriage return");
    const std::string tail = "\n\nConverts MIDI note data to 10v Note On/Note Off\n"
                             "for animating custom keyboard graphics\n"
                             "Range:- 10 Octave\n\n";
    // The sizes are unsigned: with a shorter about text the subtraction below would wrap to a huge
    // position and substr would throw.
    ASSERT_GE(about.size(), tail.size()) << inWords("the about text is shorter than its last lines should be");
    EXPECT_EQ(about.substr(about.size() - tail.size()), tail)
        << inWords("the about text does not end with the lines on converting MIDI to 10v Note On/Note Off");
    // At least one credit line stands between the first line and the empty line.
    const size_t credits = std::string("Yolta Pellora v1.4\n").size();
    // The difference is the position where the closing lines begin. The first line takes 19
    // characters, so 19 means that nothing stands between, and a credit of one character gives 20.
    EXPECT_GT(about.size() - tail.size(), credits) << inWords("the about text has no credit line after its first line");
    // find returns the first empty line, which must be the one that opens the closing lines; an
    // earlier one among the credits gives a smaller position.
    EXPECT_EQ(about.find("\n\n"), about.size() - tail.size()) << inWords("the about text has an empty line among its credits");
}

TEST(ModuleDescription, OtherIndicesAnswerZeroButStillGetTheVersion) {
    for (int32_t index : {1, -1, 2, 1000}) {
        // A fresh record for each index, so that what one call wrote cannot be taken for the work
        // of the next.
        PaddedProperties record;
        EXPECT_EQ(plugin().getModuleProperties(index, &record.props), 0)
            << inWords("getModuleProperties(", index, ") did not answer 0, though the module offers only index 0");
        EXPECT_EQ(record.props.interfaceVersion, 2120)
            << inWords("getModuleProperties(", index, ") gave interface version ", record.props.interfaceVersion, ", not 2120");
        // The range runs from the record's start up to interfaceVersion, so it covers the name, id
        // and about words and the two unused ones.
        EXPECT_TRUE(allBytesAre(&record.props, offsetof(yp::ModuleProperties, interfaceVersion), 0xAB))
            << inWords("getModuleProperties(", index, ") wrote more of the host's record than the interface version");
        EXPECT_TRUE(allBytesAre(record.tail, sizeof record.tail, 0xAB))
            << inWords("getModuleProperties(", index, ") wrote past the end of the host's record");
    }
}

TEST(ModuleCreation, RejectsOtherIndicesAndTypes) {
    struct Case {
        int32_t index, type;
    };
    // The pairs go wrong in the index alone, as 1, 1, in the type alone, as 0, 2, or in both, as
    // 1, 0, so a check of just one of the two arguments is caught.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{-1, 1}, Case{0, 2}, Case{0, -1}, Case{1, 0}}) {
        // Declared before the instance, so it is destroyed after it and is still there if the
        // instance's end calls the host.
        yphost::RecordingHost host;
        yphost::Instance instance(host, plugin(), c.index, c.type);
        EXPECT_FALSE(instance.valid()) << inWords("makeModule(", c.index, ", ", c.type,
                                                  ", ...) made an instance, though the module offers only index 0, type 1");
        EXPECT_TRUE(host.calls.empty()) << inWords("makeModule(", c.index, ", ", c.type, ", ...) called the host");
    }
}

TEST(ModuleCreation, TwoInstancesHaveTheirOwnRecordsAndHostData) {
    // Only the addresses of these two matter: they are distinct hostData words to tell the records
    // apart by.
    int first = 0, second = 0;
    yp::PluginRecord* a = plugin().makeModule(0, 1, nullptr, &first);
    yp::PluginRecord* b = plugin().makeModule(0, 1, nullptr, &second);
    ASSERT_NE(a, nullptr) << inWords("makeModule(0, 1, ...) made no instance");
    ASSERT_NE(b, nullptr) << inWords("a second makeModule(0, 1, ...) made no instance");
    EXPECT_NE(a, b) << inWords("two makeModule calls gave the host the same record");
    EXPECT_NE(a->module, b->module) << inWords("two instances' records name the same module");
    EXPECT_EQ(a->hostData, &first) << inWords("the first record does not hold the hostData word its makeModule was given");
    EXPECT_EQ(b->hostData, &second) << inWords("the second record does not hold the hostData word its makeModule was given");
    // Opcode 1 is Close. The second instance is closed after the first, so it must still answer
    // once the other is gone.
    EXPECT_EQ(a->dispatchEntry(a, 1, 0, 0, nullptr, 0.0f), 1) << inWords("Close of the first instance did not answer 1");
    EXPECT_EQ(b->dispatchEntry(b, 1, 0, 0, nullptr, 0.0f), 1) << inWords("Close of the second instance did not answer 1");
}

TEST(ModuleCreation, WorksWithoutAHostCallback) {
    yp::PluginRecord* rec = plugin().makeModule(0, 1, nullptr, nullptr);
    ASSERT_NE(rec, nullptr) << inWords("makeModule(0, 1, ...) without a host callback made no instance");
    // Describe the pins as a host would and connect one output, then run a whole life.
    yp::PinProperties props{};
    // Opcode 6 with index 3 fills props for the first output. A failure ends the test, since
    // valueAddress would stay null and is written through below.
    ASSERT_EQ(rec->dispatchEntry(rec, 6, 3, 0, &props, 0.0f), 1)
        << inWords("DescribePin for output C did not answer 1 in an instance without a host callback");
    std::vector<float> buffer(8, -1.0f);
    float* address = buffer.data();
    // valueAddress points to the module's slot for a buffer address, not to samples, so the
    // address itself is copied into it.
    std::memcpy(props.valueAddress, &address, sizeof address);

    EXPECT_EQ(rec->dispatchEntry(rec, 0, 0, 0, nullptr, 0.0f), 0)  // Open: the pin count reads 0
        << inWords("Open did not answer 0 in an instance without a host callback");
    // The Octave value was never written: it reads 0, so note 0 is the first key.
    const yp::ModuleEvent noteOn{0, 2, static_cast<int32_t>(yptest::midiWord(0x90, 0, 100)), 0, 0};
    // With a callback present, a MIDI event is forwarded to the host. Here there is none to call,
    // and the event must still set the key.
    rec->eventEntry(rec->module, &noteOn);
    // The module writes straight into the connected buffer, so the count of 8 must not exceed the
    // buffer's size.
    rec->processEntry(rec->module, 0, 8);  // the record's entry is current without a notice
    for (size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 1.0f) << inWords("without a host callback, a note-on of note 0 left output C at ", buffer[i],
                                              " at sample ", i, " instead of 1.0");
    EXPECT_EQ(rec->dispatchEntry(rec, 1, 0, 0, nullptr, 0.0f), 1) << inWords("Close did not answer 1 in an instance without a host callback");
}

}  // namespace
