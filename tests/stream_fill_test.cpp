// The stream fill at every width this processor runs, not only the one the plug-in picks here: exact
// ranges at every alignment and length around the vector sizes, levels copied bit for bit, null
// streams skipped, and the later of two streams on the same memory winning.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/stream_fill.h"

namespace {

using yp::FillWidth;

constexpr uint32_t kUntouched = 0x7FA5A5A5;
constexpr int32_t kRoom = 1200;  // floats per buffer, guards included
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

std::vector<FillWidth> widthsThatRun() {
    std::vector<FillWidth> widths;
    for (FillWidth width : {FillWidth::Scalar, FillWidth::Sse2, FillWidth::Avx})
        if (yp::fillWidthRuns(width)) widths.push_back(width);
    return widths;
}

TEST(StreamFill, TheWidestWidthRunsHere) { EXPECT_TRUE(yp::fillWidthRuns(yp::widestFill())); }

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// The module reads the processor itself; the compiler's runtime, which also asks whether the system
// saves the registers, must come to the same width.
TEST(StreamFill, TheWidestWidthIsTheOneTheCompilerRuntimeFinds) {
    __builtin_cpu_init();
    const FillWidth expected = __builtin_cpu_supports("avx")    ? FillWidth::Avx
                               : __builtin_cpu_supports("sse2") ? FillWidth::Sse2
                                                                : FillWidth::Scalar;
    EXPECT_EQ(yp::widestFill(), expected);
    EXPECT_EQ(yp::widestFill(), yp::widestFill());
}
#endif

TEST(StreamFill, WritesExactlyEachRangeAtEveryWidthAlignmentAndLength) {
    std::vector<int32_t> lengths;
    for (int32_t n = -2; n <= 70; ++n) lengths.push_back(n);
    for (int32_t n : {127, 128, 129, 255, 256, 257, 511, 512, 513, 1000, 1001}) lengths.push_back(n);
    const uint32_t levels[3] = {0x3F800000, 0x80000000, 0x7FC01234};  // 1.0, -0.0 and a NaN with a payload

    for (FillWidth width : widthsThatRun()) {
        for (int32_t offset = 0; offset < 17; ++offset) {  // the first sample at every place within 64 bytes
            for (int32_t samples : lengths) {
                std::vector<std::vector<float>> memory(2, std::vector<float>(kRoom, fromBits(kUntouched)));
                // Stream 1 is unconnected; stream 3 is stream 0's memory again and must win there.
                float* buffers[4] = {memory[0].data() + kGuard, nullptr, memory[1].data() + kGuard + 1,
                                     memory[0].data() + kGuard};
                const float level[4] = {fromBits(levels[0]), fromBits(levels[1]), fromBits(levels[1]),
                                        fromBits(levels[2])};
                yp::fillStreamsWith(width, buffers, offset, level, 4, samples);

                const int32_t firstPlace[2] = {kGuard + offset, kGuard + 1 + offset};
                const uint32_t written[2] = {levels[2], levels[1]};
                for (int b = 0; b < 2; ++b)
                    for (int32_t i = 0; i < kRoom; ++i) {
                        const bool inRange = i >= firstPlace[b] && i < firstPlace[b] + samples;
                        ASSERT_EQ(bitsAt(memory[b], static_cast<size_t>(i)), inRange ? written[b] : kUntouched)
                            << "width " << static_cast<int>(width) << " offset " << offset << " samples " << samples
                            << " buffer " << b << " place " << i;
                    }
            }
        }
    }
}

}  // namespace
