// The module type's description and the creation of instances, through the two exports.
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using yptest::plugin;

// The host's record, with room past the module's 24 bytes; every byte starts as 0xAB.
struct PaddedProperties {
    PaddedProperties() { std::memset(this, 0xAB, sizeof *this); }
    yp::ModuleProperties props;
    unsigned char tail[16];
};

bool allBytesAre(const void* data, size_t size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

TEST(ModuleDescription, DescribesTheOneModuleType) {
    PaddedProperties record;
    ASSERT_EQ(plugin().getModuleProperties(0, &record.props), 1);

    EXPECT_EQ(record.props.interfaceVersion, 2120);
    EXPECT_STREQ(record.props.name, "Yolta Pellora");
    EXPECT_EQ(record.props.id, record.props.name) << "id is the very storage of the name";
    EXPECT_TRUE(allBytesAre(&record.props.unused0, sizeof record.props.unused0 * 2, 0xAB)) << "words 12-19 are the host's";
    EXPECT_TRUE(allBytesAre(record.tail, sizeof record.tail, 0xAB)) << "nothing past the record is written";

    const std::string about = record.props.about;
    EXPECT_EQ(about.rfind("Yolta Pellora v1.4\n", 0), 0u);
    EXPECT_EQ(about.find('\r'), std::string::npos);
    const std::string tail = "\n\nConverts MIDI note data to 10v Note On/Note Off\n"
                             "for animating custom keyboard graphics\n"
                             "Range:- 10 Octave\n\n";
    ASSERT_GE(about.size(), tail.size());
    EXPECT_EQ(about.substr(about.size() - tail.size()), tail);
    // At least one credit line stands between the first line and the empty line.
    const size_t credits = std::string("Yolta Pellora v1.4\n").size();
    EXPECT_GT(about.size() - tail.size(), credits);
    EXPECT_EQ(about.find("\n\n"), about.size() - tail.size()) << "the credit lines hold no empty line";
}

TEST(ModuleDescription, OtherIndicesAnswerZeroButStillGetTheVersion) {
    for (int32_t index : {1, -1, 2, 1000}) {
        PaddedProperties record;
        EXPECT_EQ(plugin().getModuleProperties(index, &record.props), 0) << index;
        EXPECT_EQ(record.props.interfaceVersion, 2120) << index;
        EXPECT_TRUE(allBytesAre(&record.props, offsetof(yp::ModuleProperties, interfaceVersion), 0xAB)) << index;
        EXPECT_TRUE(allBytesAre(record.tail, sizeof record.tail, 0xAB)) << index;
    }
}

TEST(ModuleCreation, RejectsOtherIndicesAndTypes) {
    struct Case {
        int32_t index, type;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{-1, 1}, Case{0, 2}, Case{0, -1}, Case{1, 0}}) {
        yphost::RecordingHost host;
        yphost::Instance instance(host, plugin(), c.index, c.type);
        EXPECT_FALSE(instance.valid()) << c.index << "," << c.type;
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST(ModuleCreation, TwoInstancesHaveTheirOwnRecordsAndHostData) {
    int first = 0, second = 0;
    yp::PluginRecord* a = plugin().makeModule(0, 1, nullptr, &first);
    yp::PluginRecord* b = plugin().makeModule(0, 1, nullptr, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->module, b->module);
    EXPECT_EQ(a->hostData, &first);
    EXPECT_EQ(b->hostData, &second);
    EXPECT_EQ(a->dispatchEntry(a, 1, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(b->dispatchEntry(b, 1, 0, 0, nullptr, 0.0f), 1);
}

TEST(ModuleCreation, WorksWithoutAHostCallback) {
    yp::PluginRecord* rec = plugin().makeModule(0, 1, nullptr, nullptr);
    ASSERT_NE(rec, nullptr);
    // Describe the pins as a host would and connect one output, then run a whole life.
    yp::PinProperties props{};
    ASSERT_EQ(rec->dispatchEntry(rec, 6, 3, 0, &props, 0.0f), 1);
    std::vector<float> buffer(8, -1.0f);
    float* address = buffer.data();
    std::memcpy(props.valueAddress, &address, sizeof address);

    EXPECT_EQ(rec->dispatchEntry(rec, 0, 0, 0, nullptr, 0.0f), 0);  // Open: the pin count reads 0
    // The Octave value was never written: it reads 0, so note 0 is the first key.
    const yp::ModuleEvent noteOn{0, 2, static_cast<int32_t>(yptest::midiWord(0x90, 0, 100)), 0, 0};
    rec->eventEntry(rec->module, &noteOn);
    rec->processEntry(rec->module, 0, 8);  // the record's entry is current without a notice
    for (float sample : buffer) EXPECT_EQ(sample, 1.0f);
    EXPECT_EQ(rec->dispatchEntry(rec, 1, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
