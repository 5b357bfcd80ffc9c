// The renderer and the decoder against their bounds, with a timing loop of its own, for builds that have
// no Google Benchmark (the 32-bit Windows one, run under wine). Each body runs in batches long enough
// for the clock; the batches of a body and of its bound alternate, and the fastest batch of each counts.
//   gate_timing [plug-in file]
#include <algorithm>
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

// How many calls make a batch of about kBatchNs.
template <class Body>
long callsPerBatch(Body& body) {
    long calls = 1;
    while (calls < (1L << 30) && batchNs(body, calls) < kBatchNs) calls *= 2;
    return calls;
}

template <class Measured, class Bound>
ypbench::Comparison compare(std::string what, Measured measured, Bound bound) {
    const long measuredCalls = callsPerBatch(measured);
    const long boundCalls = callsPerBatch(bound);
    double measuredNs = 1e300;
    double boundNs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        measuredNs = std::min(measuredNs, batchNs(measured, measuredCalls) / static_cast<double>(measuredCalls));
        boundNs = std::min(boundNs, batchNs(bound, boundCalls) / static_cast<double>(boundCalls));
    }
    return {std::move(what), measuredNs, boundNs};
}

}  // namespace

int main(int argc, char** argv) {
    const yphost::PluginLibrary& library = ypbench::plugin(argc > 1 ? argv[1] : "");

    std::vector<ypbench::Comparison> render;
    for (int32_t samples : ypbench::kBlockSizes) {
        ypbench::RenderRig rig(library, samples);
        render.push_back(compare(std::to_string(samples), [&] { rig.moduleBlock(); }, [&] { rig.memsetBlock(); }));
    }
    ypbench::printRendererSummary(render);

    ypbench::DecoderRig decoder(library);
    ypbench::printDecoderSummary({compare("note-on", [&] { decoder.noteEvent(); }, [&] { decoder.bareCalls(); })});
    return 0;
}
