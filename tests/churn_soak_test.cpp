// Long runs through the plug-in file: many instances made and closed in interleaved order, and millions
// of generated MIDI messages checked against the note gate model after every message and block.
// Leaks show in the sanitizer build's leak check at exit, and natively in the heap's in-use bytes.
#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define YP_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YP_SANITIZED_HEAP 1
#endif
#endif

#include "tests/modelled_instance.h"
#include "tests/note_gate_model.h"
#include "tests/plugin_fixture.h"

namespace {

using yphost::HostCall;
using yphost::Instance;
using yphost::kUnwrittenSample;
using yphost::RecordingHost;

using yptest::Random;

uint64_t sizeFromEnvironment(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Bytes the heap has handed out and not had back; 0 where the build cannot tell (sanitizer).
size_t heapInUse() {
#if defined(__GLIBC__) && !defined(YP_SANITIZED_HEAP)
    return mallinfo2().uordblks;
#elif defined(_WIN32)
    // The C runtime's heap, which the plug-in file's allocations come from too.
    _HEAPINFO entry{};
    size_t used = 0;
    int status;
    while ((status = _heapwalk(&entry)) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return status == _HEAPEND ? used : 0;
#else
    return 0;
#endif
}

// 100,000 instances, up to eight alive at once, each made, wired, opened (some twice, with pin counts
// that build a full, a short or no table), fed notes and blocks, and closed when its place is wanted.
TEST(Churn, HundredThousandInstancesLeaveNothingBehind) {
    constexpr int kInstances = 100000;
    constexpr int kAlive = 8;
    constexpr int32_t kPinCounts[] = {15, 15, 15, 3, 20, 0, -1, 1};
    std::array<RecordingHost, kAlive> hosts;
    std::array<std::unique_ptr<Instance>, kAlive> alive;
    for (RecordingHost& host : hosts) host.keepCalls = false;
    Random random(0xC0FFEE);

    const auto churn = [&](int instances) {
        for (int made = 0; made < instances; ++made) {
            const uint32_t place = random.below(kAlive);
            alive[place].reset();  // closes the one there
            RecordingHost& host = hosts[place];
            host.pinCount = kPinCounts[random.below(8)];
            auto instance = std::make_unique<Instance>(host, yptest::plugin());
            ASSERT_TRUE(instance->valid()) << yptest::inWords("makeModule made no instance after ", made, " instances were made and closed");
            instance->connect();
            instance->setOctaveChoice(3);
            instance->allocateOutputs(4);
            instance->open();
            if (random.below(4) == 0) {
                host.pinCount = kPinCounts[random.below(8)];
                instance->open();  // a later Open replaces or keeps the table
            }
            const int key = static_cast<int>(random.below(12));
            instance->midi(0, yptest::midiWord(0x90, 36 + key, 1));
            instance->process(0, 4);
            ASSERT_EQ(instance->outputBits(key, 3), yptest::kOn)
                << yptest::inWords("in instance ", made + 1, " of the churn, a note-on did not set ", yptest::outputName(key), " to 1.0");
            ASSERT_EQ(instance->outputBits((key + 1) % 12, 0), yptest::kOff)
                << yptest::inWords("in instance ", made + 1, " of the churn, ", yptest::outputName((key + 1) % 12),
                                   " is not 0.0 after a note-on for another key");
            alive[place] = std::move(instance);
        }
        for (auto& instance : alive) instance.reset();
    };

    churn(1000);  // the heap settles: lazily made host tables, allocator caches
    if (HasFatalFailure()) return;
    const size_t before = heapInUse();
    churn(kInstances - 1000);
    const size_t after = heapInUse();
    // Each instance holds far more than this, so a leak of one part per instance shows.
    EXPECT_LT(after, before + 64 * 1024)
        << yptest::inWords("99,000 instances made and closed left the heap ", after - before, " bytes larger: the module leaks");
}

// As a validator does: the plug-in file loaded and unloaded again and again, with instances in between.
// A copy of the file of its own, so that each unload really takes it out of the process.
TEST(Churn, LoadedAndUnloadedTwoHundredTimes) {
    // A name of its own: another test program may have its copy loaded right now.
    std::random_device entropy;
    const std::filesystem::path original(reinterpret_cast<const char8_t*>(yptest::pluginPath().c_str()));  // UTF-8
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("yp_churn_" + std::to_string(entropy()) + "_" + std::to_string(entropy()) +
                                                  original.extension().string());
    std::filesystem::copy_file(original, copy);
    const auto cycles = [&](int count) {
        for (int cycle = 0; cycle < count; ++cycle) {
            yphost::PluginLibrary library;
            std::string error;
            ASSERT_TRUE(library.load(reinterpret_cast<const char*>(copy.u8string().c_str()), error))
                << yptest::inWords("the plug-in file did not load again after ", cycle, " loads and unloads: ", error);
            yp::ModuleProperties props{};
            ASSERT_EQ(library.getModuleProperties(0, &props), 1)
                << yptest::inWords("getModuleProperties(0) did not answer 1 after ", cycle, " loads and unloads");
            RecordingHost host;
            host.keepCalls = false;
            std::array<std::unique_ptr<Instance>, 3> instances;
            for (auto& instance : instances) {
                instance = std::make_unique<Instance>(host, library);
                instance->connect();
                instance->allocateOutputs(8);
                instance->open();
            }
            for (int key = 0; key < 3; ++key) {
                instances[key]->midi(0, yptest::midiWord(0x90, key, 1));
                instances[key]->process(0, 8);
                ASSERT_EQ(instances[key]->outputBits(key, 7), yptest::kOn)
                    << yptest::inWords("after ", cycle, " loads and unloads, a note-on did not set ", yptest::outputName(key), " to 1.0");
            }
        }  // instances close, then the file is unloaded
    };
    cycles(10);
    const size_t before = heapInUse();
    if (!HasFatalFailure()) cycles(190);
    const size_t after = heapInUse();
#if defined(__linux__)
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mapped.find(copy.filename().string()), std::string::npos)
        << yptest::inWords("the plug-in file stayed in memory after it was unloaded");
#endif
    std::filesystem::remove(copy);
    EXPECT_LT(after, before + 64 * 1024)
        << yptest::inWords("190 loads and unloads left the heap ", after - before, " bytes larger: the module leaks");
}

// Outputs as the host holds them for the soak: twelve buffers, one possibly disconnected.
struct SoakModule {
    static constexpr int32_t kSamples = 48;
    RecordingHost host;
    Instance instance{host, yptest::plugin()};
    ypmodel::NoteGateModel model;
    std::array<bool, 12> connected{};

    SoakModule() {
        host.keepCalls = true;
        instance.connect();
        instance.allocateOutputs(kSamples);
        connected.fill(true);
        model.open(15, true);
        instance.open();
        host.calls.clear();
    }
    void setOctave(int16_t value) {
        instance.setOctaveValue(value);
        model.octaveBase = value;
    }
    void setConnected(int key, bool on) {
        instance.setOutputBuffer(key, on ? instance.output(key) : nullptr);
        connected[key] = on;
    }
};

// Millions of messages of every status byte, with data bytes 0-255 and any bits 24-31; after each the
// host calls match the model, after each block every sample of every buffer does.
// YP_SOAK_MESSAGES scales the run (the sanitizer build sets it lower).
TEST(Soak, GeneratedMessagesMatchTheModel) {
    const uint64_t messages = sizeFromEnvironment("YP_SOAK_MESSAGES", 4000000);
    SoakModule m;
    const yp::PluginRecord* rec = m.instance.record();
    Random random(20260101);
    std::bitset<256> statusSeen;
    uint64_t blocks = 0;
    uint64_t untilBlock = 1;

    for (uint64_t n = 0; n < messages; ++n) {
        const uint32_t status = random.below(256);
        statusSeen.set(status);
        // Half of the first data bytes fall in or next to the window, so that keys switch often.
        const uint32_t first = random.below(2) ? static_cast<uint32_t>(m.model.octaveBase + random.below(14) - 1) & 0xFF
                                               : random.below(256);
        const uint32_t word = status | first << 8 | random.below(256) << 16 | random.below(256) << 24;
        const auto clock = static_cast<int32_t>(random.word());
        const std::vector<HostCall> expected =
            ypmodel::midiCalls(rec, ypmodel::kPins, clock, word, m.host.clockNext, m.host.clockStep);
        m.model.midi(word);
        m.instance.midi(clock, word, static_cast<int32_t>(random.word()));
        if (m.host.calls != expected) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(word));
            FAIL() << yptest::inWords("generated message ", n + 1, " (", hex, ") made ", m.host.calls.size(), " host calls where the model of "
                                      "the module makes ", expected.size(), ", or other ones");
        }
        m.host.calls.clear();

        if (--untilBlock > 0) continue;
        untilBlock = 1 + random.below(16);
        ++blocks;
        switch (random.below(64)) {
            case 0:  // another Octave choice, now and then a value no choice gives
                m.setOctave(random.below(4) ? static_cast<int16_t>(12 * random.below(12))
                                            : static_cast<int16_t>(random.word()));
                break;
            case 1:
                m.setConnected(static_cast<int>(random.below(12)), random.below(2) != 0);
                break;
            case 2:
                m.model.open(15, true);
                m.instance.open();
                ASSERT_EQ(m.host.calls, ypmodel::openCalls(rec, false))
                    << yptest::inWords("a later Open made other host calls than the model of the module makes");
                m.host.calls.clear();
                break;
            default:
                break;
        }
        const bool empty = random.below(8) == 0;
        const auto count = static_cast<int32_t>(empty ? -static_cast<int32_t>(random.below(3)) : 1 + random.below(SoakModule::kSamples));
        const auto firstSample = static_cast<int32_t>(empty ? random.word() : random.below(SoakModule::kSamples - count + 1));
        m.instance.fillOutputs();
        m.instance.process(firstSample, count);
        ASSERT_EQ(m.host.calls, ypmodel::blockCalls(rec, m.model.block()))
            << yptest::inWords("block ", blocks, " of the generated messages sent ", m.host.calls.empty() ? "no" : "an",
                               " idle notice where the model of the module ", m.host.calls.empty() ? "sends one" : "sends none");
        m.host.calls.clear();
        for (int key = 0; key < 12; ++key)
            for (int32_t i = 0; i < SoakModule::kSamples; ++i) {
                const bool written = m.connected[key] && i >= firstSample && i < firstSample + count;
                const uint32_t want = written ? m.model.levelBits(key) : kUnwrittenSample;
                if (m.instance.outputBits(key, static_cast<size_t>(i)) != want) {
                    FAIL() << yptest::inWords("block ", blocks, " of the generated messages left ", yptest::outputName(key), " at ",
                                              yptest::levelText(m.instance.outputBits(key, static_cast<size_t>(i))), " at sample ", i,
                                              " where the model of the module gives ", yptest::levelText(want));
                }
            }
    }
    if (messages >= 100000) {
        EXPECT_TRUE(statusSeen.all()) << yptest::inWords("the generator of messages missed some status bytes");
    }
    std::printf("soak: %llu messages, %llu blocks\n", static_cast<unsigned long long>(messages),
                static_cast<unsigned long long>(blocks));
}

}  // namespace
