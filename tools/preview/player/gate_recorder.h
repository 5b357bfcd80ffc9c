// Turns the rendered output streams into gate changes as they arrive, call by call, so that no more
// than one block of samples is ever kept. A call whose range was armed whole is read sample by sample
// wherever an output is not one level throughout; one armed at its ends is taken as one level when its
// first and last samples are that level, as the module writes them, and read sample by sample otherwise.
#pragma once

#include <algorithm>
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
    void rendered(const RenderedCall& call) override;
    // An idle notice at the end of the samples [from, to); touching spans merge.
    void idleNotice(int64_t from, int64_t to) {
        ++notices;
        if (!idle.empty() && idle.back().to >= from)
            idle.back().to = std::max(idle.back().to, to);
        else
            newIdleSpan(from, to);
    }
    // Once the play has ended: gives back the room the lists kept for growing, before the outputs are made.
    void trim();

    // Ordered by sample, then key; the first twelve give each key's level at sample 0.
    const std::vector<GateChange>& changes() const { return changeList; }
    std::array<KeyStats, kKeys> keyStats() const;  // up to the last sample recorded
    // The samples of the blocks that ended with an idle notice, touching spans merged.
    const std::vector<SampleSpan>& idleSpans() const { return idle; }
    uint64_t idleNotices() const { return notices; }
    int64_t samples() const { return recorded; }
    // Samples read that were neither 0.0 nor 1.0 (the unwritten pattern included); counted as level 0.
    uint64_t strangeSamples() const { return strange; }

private:
    // Out of the common call's way.
    [[gnu::noinline]] void readKeys(const RenderedCall& call);
    [[gnu::noinline]] void newIdleSpan(int64_t from, int64_t to) { idle.push_back({from, to}); }
    void steady(int key, int64_t clock, int32_t count, uint32_t bits);
    void sampleBySample(int key, int64_t clock, int32_t count, const float* samples);
    void change(int key, int64_t sample, int now);

    std::vector<GateChange> changeList;
    std::array<KeyStats, kKeys> stats{};      // held samples of the spans that have ended
    std::array<uint32_t, kKeys> levelBits{};  // each key's level at the last sample: the bits of 0.0 or 1.0
    std::array<int64_t, kKeys> litSince{};    // where a key that is on now came on
    int64_t end = 0;                          // the sample after the last one recorded
    std::vector<SampleSpan> idle;
    uint64_t notices = 0;
    int64_t recorded = 0;
    uint64_t strange = 0;
};

}  // namespace yppreview
