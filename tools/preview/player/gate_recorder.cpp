#include "tools/preview/player/gate_recorder.h"

#include <algorithm>
#include <cstring>

namespace yppreview {
namespace {

constexpr uint32_t kOneBits = 0x3F800000;  // 1.0f

}  // namespace

void GateRecorder::rendered(int64_t clock, int32_t, int32_t count, const std::array<const float*, 12>& outputs) {
    if (count <= 0) return;
    const size_t before = changeList.size();
    for (int k = 0; k < kKeys; ++k) {
        KeyStats& keyStats = stats[k];
        int current = level[k];
        for (int32_t i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, outputs[k] + i, sizeof bits);
            const int now = bits == kOneBits ? 1 : 0;
            if (bits != kOneBits && bits != 0) ++strange;
            keyStats.heldSamples += now;
            if (recorded == 0 && i == 0) {
                changeList.push_back({clock, k, now});
                keyStats.noteOns += uint64_t(now);
            } else if (now != current) {
                changeList.push_back({clock + i, k, now});
                keyStats.noteOns += uint64_t(now);
            }
            current = now;
        }
        level[k] = current;
    }
    // Each key's changes were found in turn; order this block's by sample, then key.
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
