#include "tools/preview/player/gate_recorder.h"

#include <algorithm>
#include <cstring>

#include "tools/preview/player/sample_runs.h"

namespace yppreview {
namespace {

constexpr uint32_t kOneBits = 0x3F800000;  // 1.0f

bool isLevel(uint32_t bits) { return bits == 0 || bits == kOneBits; }

uint32_t bitsOf(const float* sample) {
    uint32_t bits;
    std::memcpy(&bits, sample, sizeof bits);
    return bits;
}

}  // namespace

void GateRecorder::rendered(const RenderedCall& call) {
    const int32_t count = call.count;
    if (count > 0) {
        // Most calls: armed at the ends, and every output's ends at the level it had.
        uint32_t differ = recorded == 0 || call.armed != Armed::ends;
#pragma GCC unroll 12  // unrolled, not vectorized: twelve loads from twelve places, no room on the stack
        for (int k = 0; k < kKeys; ++k) {
            const float* samples = call.outputs[size_t(k)];
            const uint32_t first = bitsOf(samples);
            differ |= (first ^ bitsOf(samples + count - 1)) | (first ^ levelBits[size_t(k)]);
        }
        if (differ != 0) readKeys(call);
        recorded += count;
        end = call.clock + count;
    }
    if (call.idleNotices > 0) {
        idleNotice(call.clock, call.clock + count);
        notices += call.idleNotices - 1;
    }
}

void GateRecorder::readKeys(const RenderedCall& call) {
    const int32_t count = call.count;
    const size_t before = changeList.size();
    bool unsorted = false;  // a key changed inside the call: this call's changes need ordering
    for (int k = 0; k < kKeys; ++k) {
        const float* samples = call.outputs[size_t(k)];
        const uint32_t first = bitsOf(samples);
        // The module fills a call with one level per output: then only the first sample can be a change.
        const bool oneLevel = call.armed == Armed::ends ? isLevel(first) && bitsOf(samples + count - 1) == first
                                                        : allBitsAre(samples, size_t(count), first);
        if (oneLevel) {
            steady(k, call.clock, count, first);
        } else {
            unsorted = true;
            sampleBySample(k, call.clock, count, samples);
        }
    }
    // Each key's changes were found in turn; order this call's by sample, then key.
    if (unsorted)
        std::stable_sort(changeList.begin() + std::ptrdiff_t(before), changeList.end(),
                         [](const GateChange& a, const GateChange& b) { return a.sample < b.sample; });
}

void GateRecorder::steady(int key, int64_t clock, int32_t count, uint32_t bits) {
    if (!isLevel(bits)) strange += uint64_t(count);
    const int now = bits == kOneBits ? 1 : 0;
    if (recorded == 0 || now != int(levelBits[size_t(key)] == kOneBits)) change(key, clock, now);
}

void GateRecorder::sampleBySample(int key, int64_t clock, int32_t count, const float* samples) {
    int current = levelBits[size_t(key)] == kOneBits ? 1 : 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bits = bitsOf(samples + i);
        const int now = bits == kOneBits ? 1 : 0;
        if (!isLevel(bits)) ++strange;
        if ((recorded == 0 && i == 0) || now != current) change(key, clock + i, now);
        current = now;
    }
}

// A key's level from `sample` on; its held samples are counted when the span ends.
void GateRecorder::change(int key, int64_t sample, int now) {
    changeList.push_back({sample, key, now});
    KeyStats& keyStats = stats[size_t(key)];
    uint32_t& bits = levelBits[size_t(key)];
    if (now == 1 && bits != kOneBits) {
        ++keyStats.timesLit;
        litSince[size_t(key)] = sample;
    } else if (now == 0 && bits == kOneBits) {
        keyStats.heldSamples += sample - litSince[size_t(key)];
    }
    bits = now == 1 ? kOneBits : 0;
}

std::array<KeyStats, kKeys> GateRecorder::keyStats() const {
    std::array<KeyStats, kKeys> all = stats;
    for (int k = 0; k < kKeys; ++k)
        if (levelBits[size_t(k)] == kOneBits) all[size_t(k)].heldSamples += end - litSince[size_t(k)];
    return all;
}

void GateRecorder::trim() {
    changeList.shrink_to_fit();
    idle.shrink_to_fit();
}

}  // namespace yppreview
