// The runs of samples that the recorder reads and the chain arms: every length around the vectors'
// widths, each sample's place, and nothing outside the run touched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/preview/player/sample_runs.h"

namespace yppreview {
namespace {

constexpr uint32_t kPattern = 0x7FA5A5A5;  // a signalling NaN: its bits must survive
constexpr uint32_t kGuard = 0x12345678;
constexpr size_t kRoom = 8;  // guard samples on each side

uint32_t bitsAt(const std::vector<float>& samples, size_t i) {
    uint32_t bits;
    std::memcpy(&bits, &samples[i], sizeof bits);
    return bits;
}

TEST(SampleRuns, FillEveryLengthExactlyAndFindAnySampleThatDiffers) {
    for (size_t count = 0; count <= 80; ++count) {
        SCOPED_TRACE(count);
        std::vector<float> samples(count + 2 * kRoom);
        for (size_t i = 0; i < samples.size(); ++i) std::memcpy(&samples[i], &kGuard, sizeof kGuard);
        fillBits(samples.data() + kRoom, count, kPattern);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(bitsAt(samples, i), i >= kRoom && i < kRoom + count ? kPattern : kGuard) << "sample " << i;
        EXPECT_TRUE(allBitsAre(samples.data() + kRoom, count, kPattern));
        for (size_t odd = 0; odd < count; ++odd) {
            const float saved = samples[kRoom + odd];
            samples[kRoom + odd] = 1.0f;
            EXPECT_FALSE(allBitsAre(samples.data() + kRoom, count, kPattern)) << "sample " << odd << " is 1.0";
            samples[kRoom + odd] = saved;
        }
    }
}

}  // namespace
}  // namespace yppreview
