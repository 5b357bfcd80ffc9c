// The renderer and the decoder against their bounds, with a timing loop of its own, for builds that have
// no Google Benchmark (the 32-bit Windows one, run under wine). Each body runs in batches long enough
// for the clock; the batches of a body and of its bound alternate, and the fastest batch of each counts.
//   gate_timing [plug-in file]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/gate_rigs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBatchNs = 200e3;  // far above the clock's step, under wine too
constexpr int kRounds = 60;

template <class Body>
double batchNs(Body& body, long calls) {
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) body();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// A batch that the clock saw take no time (seen once under wine) says nothing: it counts as no batch.
double perCall(double ns, long calls) { return ns > 0 ? ns / static_cast<double>(calls) : 1e300; }

// How many calls make a batch of about kBatchNs.
template <class Body>
long callsPerBatch(Body& body) {
    long calls = 1;
    while (calls < (1L << 30) && batchNs(body, calls) < kBatchNs) calls *= 2;
    return calls;
}

// The fastest batch of each body, per call; the bodies' batches take turns.
template <class... Bodies>
std::array<double, sizeof...(Bodies)> fastestNs(Bodies... bodies) {
    const std::array<long, sizeof...(Bodies)> calls{callsPerBatch(bodies)...};
    std::array<double, sizeof...(Bodies)> best;
    best.fill(1e300);
    for (int round = 0; round < kRounds; ++round) {
        size_t i = 0;
        ((best[i] = std::min(best[i], perCall(batchNs(bodies, calls[i]), calls[i])), ++i), ...);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const yphost::PluginLibrary& library = ypbench::plugin(argc > 1 ? argv[1] : "");

    std::vector<ypbench::RendererComparison> render;
    for (int32_t samples : ypbench::kBlockSizes) {
        ypbench::RenderRig rig(library, samples);
        const auto ns = fastestNs([&] { rig.moduleBlock(); }, [&] { rig.memsetBlock(); }, [&] { rig.stringStoreBlock(); },
                                  [&] { rig.vectorStoreBlock(); });
        render.push_back({std::to_string(samples), ns[0], ns[1], ns[2], ns[3]});
    }
    ypbench::printRendererSummary(render);

    ypbench::DecoderRig decoder(library);
    const auto ns =
        fastestNs([&] { decoder.noteEvent(); }, [&] { decoder.crossCalls(); }, [&] { decoder.localCalls(); });
    ypbench::printDecoderSummary({{"note-on", ns[0], ns[1], ns[2]}});
    return 0;
}
