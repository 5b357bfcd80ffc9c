// Instances stand alone: steps of several instances interleaved, each with its own Octave value, pin
// count, note history and block size, and each checked against a model of its own.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/modelled_instance.h"
#include "tests/plugin_fixture.h"

namespace {

using yptest::inWords;
using yptest::midiWord;
using yptest::ModelledInstance;
using yptest::OutputLayout;

struct Setting {
    int32_t pinCount;
    int16_t octaveBase;
    int32_t blockSize;
    OutputLayout layout;
};

// Thousands of steps over four instances at a time: messages, blocks of each one's own size (now and
// then shorter, offset or empty), an Octave change, a second Open with another pin count, and now and
// then one instance closed and another made in its place.
TEST(SeparateInstances, InterleavedStepsMatchEachOwnModel) {
    const std::vector<Setting> settings = {
        {15, 36, 64, {}},
        {10, 0, 17, {OutputLayout::Kind::Shared}},
        {3, 120, 1, {}},
        {20, -5, 300, {OutputLayout::Kind::Strided, 7}},
        {2, 60, 33, {}},
        {15, 132, 1024, {}},
    };
    constexpr int kAlive = 4;
    constexpr int kSteps = 40000;
    yptest::Random random(0x5EA1A7E);
    std::array<std::unique_ptr<ModelledInstance>, kAlive> alive;
    std::array<Setting, kAlive> settingOf;
    int made = 0;
    const auto make = [&](int place) {
        const Setting& s = settings[static_cast<size_t>(made) % settings.size()];
        alive[place].reset();  // closes the one there
        alive[place] = std::make_unique<ModelledInstance>(s.pinCount, s.octaveBase, s.blockSize, s.layout,
                                                          1000 * (made + 1), 1 + made % 3);
        settingOf[place] = s;
        ++made;
        ASSERT_TRUE(alive[place]->valid()) << inWords("makeModule made no instance ", made, " of the run");
        const std::string opened = alive[place]->open();
        ASSERT_EQ(opened, "") << inWords("in instance ", made, " of the run, ", opened);
    };
    for (int place = 0; place < kAlive; ++place) {
        make(place);
        if (HasFatalFailure()) return;
    }

    for (int step = 0; step < kSteps; ++step) {
        const int place = static_cast<int>(random.below(kAlive));
        ModelledInstance& m = *alive[place];
        const int32_t size = settingOf[place].blockSize;
        std::string problem;
        const uint32_t action = random.below(100);
        if (action < 45) {
            problem = m.midi(static_cast<int32_t>(random.word()), yptest::randomMessage(random, m.state().octaveBase));
        } else if (action < 80) {
            problem = m.block(0, size);
        } else if (action < 92) {
            const int32_t first = static_cast<int32_t>(random.below(static_cast<uint32_t>(size)));
            problem = m.block(first, static_cast<int32_t>(random.below(static_cast<uint32_t>(size - first + 1))));
        } else if (action < 95) {
            m.setOctave(static_cast<int16_t>(12 * random.below(12)));
        } else if (action < 98) {
            const int32_t counts[] = {15, 10, 4, 0, -1, 20};
            problem = m.open(counts[random.below(6)]);
        } else {
            make(place);
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(problem, "") << inWords("with four instances at work, one of them did otherwise than its own model: ", problem,
                                          " (step ", step + 1, ")");
    }
}

// One instance's note does not hold back another's notice, and another's blocks do not count down
// its own: each instance's notice comes at the end of its own tenth block after its own note.
TEST(SeparateInstances, EachIdleCountdownIsItsOwn) {
    ModelledInstance a(15, 36, 8), b(15, 48, 8);
    const auto expectAsModelled = [](const std::string& problem, const std::string& which) {
        ASSERT_EQ(problem, "") << inWords(which, ": ", problem, ": each instance's idle notice is not its own");
    };
    expectAsModelled(a.open(), "the first instance");
    expectAsModelled(b.open(), "the second instance");
    expectAsModelled(a.midi(0, midiWord(0x90, 40, 100)), "the first instance");
    for (int n = 0; n < 25; ++n) expectAsModelled(b.block(0, 8), "the second instance, before the first instance's blocks");
    for (int n = 1; n <= 5; ++n) {
        expectAsModelled(a.block(0, 8), "the first instance, after its own note");
        expectAsModelled(b.block(0, 8), "the second instance, between the first instance's blocks");
    }
    expectAsModelled(b.midi(0, midiWord(0xB0, 64, 127)), "the second instance");
    for (int n = 6; n <= 12; ++n) {
        expectAsModelled(a.block(0, 8), "the first instance, after the second one's controller");
        expectAsModelled(b.block(0, 8), "the second instance, after its own controller");
    }
}

}  // namespace
