// The renderer's bytes against the plain order of writes (for each sample, outputs 0 to 11), for random
// buffer layouts inside one arena: separate, identical and partly overlapping ranges, unconnected
// outputs, and blocks that keep, shift or change the layout of the block before.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using yptest::kOff;
using yptest::kOn;
using yptest::inWords;
using yptest::midiWord;
using yptest::OpenedModule;

constexpr int32_t kArena = 16384;    // floats: room for twelve separate ranges most of the time
constexpr int32_t kGuard = 32;       // at each end of the arena: never written
constexpr int32_t kMaxShift = 32;    // |firstSample| at most
constexpr int32_t kMaxCount = 700;   // above every vector width, unrolled turn and string store length of the fill
constexpr int32_t kNoBuffer = -1;
constexpr int32_t kOctaveBase = 36;

// One block: each output's buffer address as an index into the arena (the pointer the host stores),
// firstSample, sampleCount, and which keys are on.
struct Block {
    std::array<int32_t, 12> base;
    int32_t firstSample;
    int32_t count;
    uint32_t keysOn;

    int32_t start(int k) const { return base[k] + firstSample; }
    std::string describe() const {
        std::ostringstream text;
        text << "block (" << firstSample << ", " << count << ") keys 0x" << std::hex << keysOn << std::dec
             << " starts";
        for (int k = 0; k < 12; ++k) text << ' ' << (base[k] == kNoBuffer ? std::string("-") : std::to_string(start(k)));
        return text.str();
    }
};

class Layouts {
public:
    explicit Layouts(uint32_t seed) : random(seed) {}

    int32_t between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
    }

    // Each fresh layout has one of three arrangements: only separate ranges (as far as chance allows),
    // also the same range for two outputs, or also ranges that overlap in part.
    Block fresh() {
        arrangement = between(0, 2);
        Block block{};
        block.firstSample = between(-kMaxShift, kMaxShift);
        block.count = randomCount();
        block.keysOn = random() & 0xFFFu;
        for (int k = 0; k < 12; ++k) placeOutput(block, k);
        return block;
    }

    // The block after `last`: the same buffers at another firstSample, another count, one output
    // moved, or other keys.
    Block next(const Block& last) {
        Block block = last;
        switch (between(0, 3)) {
            case 0:
                block.firstSample = between(-kMaxShift, kMaxShift);
                break;
            case 1:
                block.count = randomCount();
                break;
            case 2:
                placeOutput(block, between(0, 11));
                break;
            default:
                block.keysOn = random() & 0xFFFu;
                break;
        }
        return block;
    }

private:
    int32_t randomCount() {
        switch (between(0, 7)) {
            case 0:
                return between(-3, 0);
            case 1:
                return between(1, kMaxCount);
            default:
                return between(1, 40);
        }
    }

    // Separate, the same range as an earlier output, partly over an earlier output's range, or none.
    // Every start leaves room for any later firstSample and count, so guards and pointers stay inside.
    void placeOutput(Block& block, int k) {
        const int32_t lowest = kGuard + 2 * kMaxShift;
        const int32_t highest = kArena - kGuard - 2 * kMaxShift - kMaxCount;
        const int earlier = k > 0 ? between(0, k - 1) : 0;
        int32_t start = between(lowest, highest);
        const int kind = between(0, 9);
        if (kind == 0) {
            block.base[k] = kNoBuffer;
            return;
        }
        const bool onEarlier = arrangement == 1 ? kind <= 2 : arrangement == 2 && kind <= 6;
        if (k > 0 && block.base[earlier] != kNoBuffer && onEarlier) {
            const int32_t reach = block.count > 1 ? block.count - 1 : 1;
            const int32_t offset = kind <= 2 ? 0 : (between(0, 1) ? 1 : -1) * between(1, reach);
            start = std::clamp(block.start(earlier) + offset, lowest, highest);
        }
        block.base[k] = start - block.firstSample;
    }

    std::mt19937 random;
    int arrangement = 0;
};

uint32_t unwritten(size_t index) { return 0x7FA00000u | static_cast<uint32_t>(index); }  // a NaN per place

void writeReference(std::vector<uint32_t>& arena, const Block& block) {
    for (int32_t i = 0; i < block.count; ++i)
        for (int k = 0; k < 12; ++k)
            if (block.base[k] != kNoBuffer)
                arena[static_cast<size_t>(block.start(k) + i)] = (block.keysOn >> k & 1u) != 0 ? kOn : kOff;
}

// Whether two connected ranges share memory without being the same range.
bool overlapsInPart(const Block& block) {
    for (int a = 0; a < 12; ++a)
        for (int b = a + 1; b < 12; ++b) {
            if (block.base[a] == kNoBuffer || block.base[b] == kNoBuffer) continue;
            const int32_t gap = std::abs(block.base[a] - block.base[b]);
            if (gap != 0 && gap < block.count) return true;
        }
    return false;
}

bool sharesARange(const Block& block) {
    for (int a = 0; a < 12; ++a)
        for (int b = a + 1; b < 12; ++b)
            if (block.base[a] != kNoBuffer && block.base[a] == block.base[b]) return true;
    return false;
}

TEST(RenderOrder, EveryLayoutGetsTheBytesOfThePlainOrder) {
    OpenedModule module(kOctaveBase, 1);
    module.host.keepCalls = false;
    std::vector<float> arena(kArena);
    std::vector<uint32_t> expected(kArena);
    Layouts layouts(20260107);
    uint32_t keysOn = 0;
    int partOverlapping = 0;
    int sharing = 0;
    int separate = 0;

    Block block{};
    for (int step = 0; step < 4000; ++step) {
        if (step % 4 == 0) {
            // A fresh layout starts over with every place in the arena unwritten.
            block = layouts.fresh();
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = unwritten(i);
            std::memcpy(arena.data(), expected.data(), sizeof(float) * arena.size());
        } else {
            block = layouts.next(block);
        }
        for (int k = 0; k < 12; ++k) {
            const bool on = (block.keysOn >> k & 1u) != 0;
            if (on != ((keysOn >> k & 1u) != 0)) module.instance.midi(0, midiWord(on ? 0x90 : 0x80, kOctaveBase + k, 64));
            module.instance.setOutputBuffer(k, block.base[k] == kNoBuffer ? nullptr : arena.data() + block.base[k]);
        }
        keysOn = block.keysOn;
        if (block.count > 0) {
            const bool partly = overlapsInPart(block);
            partOverlapping += partly;
            sharing += !partly && sharesARange(block);
            separate += !partly && !sharesARange(block);
        }

        module.instance.process(block.firstSample, block.count);
        writeReference(expected, block);
        if (std::memcmp(arena.data(), expected.data(), sizeof(float) * arena.size()) == 0) continue;
        for (size_t i = 0; i < expected.size(); ++i) {
            uint32_t bits;
            std::memcpy(&bits, &arena[i], sizeof bits);
            ASSERT_EQ(bits, expected[i]) << inWords("with buffers laid out in one memory as a host may (", block.describe(), "), float ", i,
                                                    " holds other bits than writing each sample's outputs C to B in turn gives (step ", step, ")");
        }
    }
    // The layouts reach every kind of arrangement many times over.
    EXPECT_GT(partOverlapping, 500) << inWords("the check made too few layouts of partly overlapping buffers");
    EXPECT_GT(sharing, 500) << inWords("the check made too few layouts of shared buffers");
    EXPECT_GT(separate, 500) << inWords("the check made too few layouts of separate buffers");
}

}  // namespace
