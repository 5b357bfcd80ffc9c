// Turns the rendered output streams into gate changes as they arrive, block by block, so that no
// more than one block of samples is ever kept.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/preview/gates.h"
#include "tools/preview/player/player.h"

namespace yppreview {

struct KeyStats {
    uint64_t timesLit = 0;     // rising edges, a key on at sample 0 included
    int64_t heldSamples = 0;   // samples at level 1
};

class GateRecorder final : public PlayObserver {
public:
    void rendered(int64_t clock, int32_t firstSample, int32_t count,
                  const std::array<const float*, kKeys>& outputs) override;
    void idleNotice(int64_t from, int64_t to) override;

    // Ordered by sample, then key; the first twelve give each key's level at sample 0.
    const std::vector<GateChange>& changes() const { return changeList; }
    const std::array<KeyStats, kKeys>& keyStats() const { return stats; }
    // The samples of the blocks that ended with an idle notice, touching spans merged.
    const std::vector<SampleSpan>& idleSpans() const { return idle; }
    uint64_t idleNotices() const { return notices; }
    int64_t samples() const { return recorded; }
    // Samples that were neither 0.0 nor 1.0 (the unwritten pattern included); counted as level 0.
    uint64_t strangeSamples() const { return strange; }

private:
    std::vector<GateChange> changeList;
    std::array<KeyStats, kKeys> stats{};
    std::array<int, kKeys> level{};
    std::vector<SampleSpan> idle;
    uint64_t notices = 0;
    int64_t recorded = 0;
    uint64_t strange = 0;
};

}  // namespace yppreview
