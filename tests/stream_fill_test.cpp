// The stream fill in every shape this processor runs, not only the one the plug-in picks here: every
// width, with and without the string store from several lengths on; exact ranges at every alignment
// and length around the vector sizes, those lengths and the length from which runs are stored one
// vector a turn, levels copied bit for bit, null streams skipped, and the later of two streams on the
// same memory winning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/stream_fill.h"

namespace {

using yp::FillShape;
using yp::FillWidth;

constexpr uint32_t kUntouched = 0x7FA5A5A5;
constexpr int32_t kRoom = 2300;  // floats per buffer, guards included
constexpr int32_t kGuard = 40;

float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bitsAt(const std::vector<float>& buffer, size_t i) {
    uint32_t bits;
    std::memcpy(&bits, &buffer[i], sizeof bits);
    return bits;
}

// Every width that runs here, each without the string store and with it from 1 (taken as the shortest
// it takes), 16, 17, 100 and 512 samples on.
std::vector<FillShape> shapesThatRun() {
    std::vector<FillShape> shapes;
    for (FillWidth width : {FillWidth::Scalar, FillWidth::Sse2, FillWidth::Avx, FillWidth::Avx512}) {
        if (!yp::fillWidthRuns(width)) continue;
        for (int32_t from : {FillShape::kNoStringStore, 1, 16, 17, 100, 512}) shapes.push_back({width, from});
    }
    return shapes;
}

TEST(StreamFill, TheWidestWidthRunsHere) { EXPECT_TRUE(yp::fillWidthRuns(yp::widestFill())); }

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// The module reads the processor itself; the compiler's runtime, which also asks whether the system
// saves the registers, must come to the same width.
TEST(StreamFill, TheWidestWidthIsTheOneTheCompilerRuntimeFinds) {
    __builtin_cpu_init();
    const FillWidth expected = __builtin_cpu_supports("avx512f") ? FillWidth::Avx512
                               : __builtin_cpu_supports("avx")   ? FillWidth::Avx
                               : __builtin_cpu_supports("sse2")  ? FillWidth::Sse2
                                                                 : FillWidth::Scalar;
    EXPECT_EQ(yp::widestFill(), expected);
    EXPECT_EQ(yp::widestFill(), yp::widestFill());
}

// The string store only where it wins: never on this vendor's processors, from 512 samples on elsewhere.
TEST(StreamFill, TheFastestShapeTakesTheStringStoreOnlyWhereItWins) {
    __builtin_cpu_init();
    const FillShape shape = yp::fastestFill();
    EXPECT_EQ(shape.width, yp::widestFill());
    if (__builtin_cpu_is("amd"))
        EXPECT_EQ(shape.stringStoreSamples, FillShape::kNoStringStore);
    else if (__builtin_cpu_is("intel"))
        EXPECT_EQ(shape.stringStoreSamples, 512);
    else
        EXPECT_TRUE(shape.stringStoreSamples == FillShape::kNoStringStore || shape.stringStoreSamples == 512);
}
#endif

TEST(StreamFill, WritesExactlyEachRangeAtEveryWidthAlignmentAndLength) {
    std::vector<int32_t> lengths;
    for (int32_t n = -2; n <= 70; ++n) lengths.push_back(n);
    for (int32_t n : {99, 100, 101, 127, 128, 129, 255, 256, 257, 511, 512, 513, 1000, 1001, 2047, 2048, 2049, 2100})
        lengths.push_back(n);
    const uint32_t levels[3] = {0x3F800000, 0x80000000, 0x7FC01234};  // 1.0, -0.0 and a NaN with a payload

    for (FillShape shape : shapesThatRun()) {
        for (int32_t offset = 0; offset < 17; ++offset) {  // the first sample at every place within 64 bytes
            for (int32_t samples : lengths) {
                std::vector<std::vector<float>> memory(2, std::vector<float>(kRoom, fromBits(kUntouched)));
                // Stream 1 is unconnected; stream 3 is stream 0's memory again and must win there.
                float* buffers[4] = {memory[0].data() + kGuard, nullptr, memory[1].data() + kGuard + 1,
                                     memory[0].data() + kGuard};
                const float level[4] = {fromBits(levels[0]), fromBits(levels[1]), fromBits(levels[1]),
                                        fromBits(levels[2])};
                yp::fillStreamsWith(shape, buffers, offset, level, 4, samples);

                const int32_t firstPlace[2] = {kGuard + offset, kGuard + 1 + offset};
                const uint32_t written[2] = {levels[2], levels[1]};
                for (int b = 0; b < 2; ++b) {
                    const auto wrong = [&](int32_t i) {
                        const bool inRange = i >= firstPlace[b] && i < firstPlace[b] + samples;
                        return bitsAt(memory[b], static_cast<size_t>(i)) != (inRange ? written[b] : kUntouched);
                    };
                    int32_t i = 0;
                    while (i < kRoom && !wrong(i)) ++i;  // the first wrong place, if any
                    ASSERT_EQ(i, kRoom) << "width " << static_cast<int>(shape.width) << " string store from "
                                        << shape.stringStoreSamples << " offset " << offset << " samples " << samples
                                        << " buffer " << b << ": place " << i << " holds " << std::hex
                                        << bitsAt(memory[b], static_cast<size_t>(std::min(i, kRoom - 1)));
                }
            }
        }
    }
}

}  // namespace
