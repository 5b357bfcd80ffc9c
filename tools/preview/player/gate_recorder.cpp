#include "tools/preview/player/gate_recorder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yppreview {
namespace {

constexpr uint32_t kOneBits = 0x3F800000;  // 1.0f

// True when every sample has the bits `bits`. Sixteen bytes a step where the processor has SSE2
// (both targets do): the C library's memcmp is a byte loop on some platforms.
bool allAre(const float* samples, int32_t count, uint32_t bits) {
    int32_t i = 0;
    bool same = true;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(int32_t(bits));
    __m128i differ = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), want));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4)), want));
    }
    same = _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xFFFF;
#endif
    for (; same && i < count; ++i) {
        uint32_t sample;
        std::memcpy(&sample, samples + i, sizeof sample);
        same = sample == bits;
    }
    return same;
}

}  // namespace

void GateRecorder::rendered(int64_t clock, int32_t, int32_t count, const std::array<const float*, kKeys>& outputs) {
    if (count <= 0) return;
    const size_t before = changeList.size();
    bool unsorted = false;  // a key changed inside the call: this call's changes need ordering
    for (int k = 0; k < kKeys; ++k) {
        const float* samples = outputs[size_t(k)];
        KeyStats& keyStats = stats[size_t(k)];
        uint32_t firstBits;
        std::memcpy(&firstBits, samples, sizeof firstBits);
        // The module fills a call with one level per output: then only the first sample can be a change.
        if (allAre(samples, count, firstBits)) {
            const int now = firstBits == kOneBits ? 1 : 0;
            if (firstBits != kOneBits && firstBits != 0) strange += uint64_t(count);
            keyStats.heldSamples += int64_t(now) * count;
            if (recorded == 0 || now != level[size_t(k)]) {
                changeList.push_back({clock, k, now});
                keyStats.timesLit += uint64_t(now);
            }
            level[size_t(k)] = now;
            continue;
        }
        unsorted = true;
        int current = level[size_t(k)];
        for (int32_t i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, samples + i, sizeof bits);
            const int now = bits == kOneBits ? 1 : 0;
            if (bits != kOneBits && bits != 0) ++strange;
            keyStats.heldSamples += now;
            if ((recorded == 0 && i == 0) || now != current) {
                changeList.push_back({clock + i, k, now});
                keyStats.timesLit += uint64_t(now);
            }
            current = now;
        }
        level[size_t(k)] = current;
    }
    // Each key's changes were found in turn; order this call's by sample, then key.
    if (unsorted)
        std::stable_sort(changeList.begin() + std::ptrdiff_t(before), changeList.end(),
                         [](const GateChange& a, const GateChange& b) { return a.sample < b.sample; });
    recorded += count;
}

void GateRecorder::idleNotice(int64_t from, int64_t to) {
    ++notices;
    if (!idle.empty() && idle.back().to >= from)
        idle.back().to = std::max(idle.back().to, to);
    else
        idle.push_back({from, to});
}

}  // namespace yppreview
