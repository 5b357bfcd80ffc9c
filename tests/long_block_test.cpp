// Blocks of any length: past 65,535 samples and up to 2^20 and more, at offsets, written exactly and
// nothing outside their range, in every layout of the outputs.
#include <string>
#include <vector>

#include "tests/modelled_instance.h"
#include "tests/plugin_fixture.h"

namespace {

using yptest::inWords;
using yptest::midiWord;
using yptest::ModelledInstance;
using yptest::OutputLayout;

constexpr int32_t kMega = 1 << 20;

struct Block {
    int32_t firstSample, count;
};

// One instance per layout; in each, blocks of the lengths around every 16-bit boundary and beyond, with
// keys switched between blocks so that a block that wrote too little leaves an old level behind.
TEST(LongBlocks, WriteExactlyTheirRangeInEveryLayout) {
    const std::vector<Block> blocks = {
        {0, 65535}, {0, 65536}, {1, 65537}, {3, 131072 + 5}, {65536, 65536}, {0, kMega}, {7, kMega + 1}, {0, 1 << 19},
    };
    int32_t longest = 0;
    for (const Block& b : blocks) longest = b.firstSample + b.count > longest ? b.firstSample + b.count : longest;

    struct Layout {
        const char* name;
        OutputLayout layout;
    };
    const Layout layouts[] = {
        {"apart", {}},
        {"one shared buffer", {OutputLayout::Kind::Shared}},
        {"overlapping in part", {OutputLayout::Kind::Strided, 4099}},
    };
    for (const Layout& l : layouts) {
        ModelledInstance m(15, 36, longest, l.layout);
        const auto expectAsModelled = [&](const std::string& problem) {
            ASSERT_EQ(problem, "") << inWords("with the outputs' buffers ", l.name, ", ", problem);
        };
        expectAsModelled(m.open());
        for (size_t n = 0; n < blocks.size(); ++n) {
            const int key = static_cast<int>(n) % 12;
            expectAsModelled(m.midi(0, midiWord(0x90, 36 + key, 1)));
            expectAsModelled(m.midi(0, midiWord(0x80, 36 + (key + 11) % 12, 0)));
            expectAsModelled(m.block(blocks[n].firstSample, blocks[n].count));
            if (HasFatalFailure()) return;
        }
    }
}

// A buffer address from the middle of the host's memory, with a firstSample far below it.
TEST(LongBlocks, NegativeFirstSampleFromAnOffsetBuffer) {
    constexpr int32_t kBack = 65540;  // the block reaches past the buffer address too
    constexpr int32_t kCount = 65536 + 100;
    constexpr int32_t kGuard = 64;
    yptest::OpenedModule module(36, 1);
    std::vector<std::vector<float>> memory(12, std::vector<float>(kGuard + kCount + kGuard, 0.5f));
    for (int k = 0; k < 12; ++k) module.instance.setOutputBuffer(k, memory[k].data() + kGuard + kBack);
    module.instance.midi(0, midiWord(0x90, 45, 1));
    module.instance.process(-kBack, kCount);
    for (int k = 0; k < 12; ++k)
        for (size_t i = 0; i < memory[k].size(); ++i) {
            const bool inBlock = i >= kGuard && i < kGuard + kCount;
            ASSERT_EQ(memory[k][i], inBlock ? (k == 9 ? 1.0f : 0.0f) : 0.5f)
                << inWords("a block of ", kCount, " samples from sample ", -kBack, " left ", yptest::outputName(k), " at ", memory[k][i],
                           " at float ", i, " of the host's memory", inBlock ? "" : ", outside the block");
        }
}

}  // namespace
