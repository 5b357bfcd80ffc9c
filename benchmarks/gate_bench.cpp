// The renderer and the decoder against their bounds, with Google Benchmark. Every benchmark runs in
// repetitions interleaved with the others; the summary at the end compares the fastest repetitions.
//   gate_bench [Google Benchmark flags] [plug-in file]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/gate_rigs.h"

namespace {

// Computes the "min" statistic that registerBody adds to each benchmark. The vector must hold at
// least one value, since the result is dereferenced unchecked.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Prints as the console reporter does, and keeps each benchmark's "min" aggregate.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Picks out just the "min" rows, before the console sees them. The key is the registered
        // name without suffixes such as the repetition count, so main can look up the same string
        // it registered. Times are in nanoseconds because registerBody sets that unit.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                fastestNs[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastestNs;
};

// A benchmark named `name` that makes a Rig from rigArgs outside the timing, then times `body`.
template <class Rig, class... RigArgs>
benchmark::internal::Benchmark* registerBody(const std::string& name, void (Rig::*body)(), RigArgs... rigArgs) {
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [=](benchmark::State& state) {
                                            // Google Benchmark calls the lambda again for each
                                            // repetition and while it searches for an iteration
                                            // count, so each call opens its own instance and
                                            // closes it after the loop.
                                            Rig rig(rigArgs...);
                                            for (auto _ : state) (rig.*body)();
                                        })
        ->ComputeStatistics("min", fastest)
        ->Unit(benchmark::kNanosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults that the command line may override: interleaved repetitions, aggregates only.
    std::vector<char*> args{argv[0]};
    // The array lives until main returns, because args holds pointers into these strings.
    std::string defaults[] = {"--benchmark_repetitions=20", "--benchmark_min_time=0.05",
                              "--benchmark_enable_random_interleaving=true", "--benchmark_display_aggregates_only=true"};
    for (std::string& flag : defaults) args.push_back(flag.data());
    // The user's flags come last: a flag given twice keeps its later value, so
    // --benchmark_repetitions=5 replaces the 20 above.
    args.insert(args.end(), argv + 1, argv + argc);
    // Initialize removes the flags it recognises and lowers count, which leaves the plug-in path,
    // if given, at args[1].
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    const yphost::PluginLibrary& library = ypbench::plugin(count > 1 ? args[1] : "");

    // registerBody captures its arguments by value, so the library travels as a reference wrapper
    // and the rigs share the one loaded library.
    const auto plugin = std::cref(library);
    for (int32_t samples : ypbench::kBlockSizes) {
        const std::string block = "/" + std::to_string(samples);
        registerBody("render/module" + block, &ypbench::RenderRig::moduleBlock, plugin, samples);
        registerBody("render/memset" + block, &ypbench::RenderRig::memsetBlock, plugin, samples);
        registerBody("render/stosd" + block, &ypbench::RenderRig::stringStoreBlock, plugin, samples);
        registerBody("render/vector" + block, &ypbench::RenderRig::vectorStoreBlock, plugin, samples);
    }
    registerBody("decoder/eventEntry", &ypbench::DecoderRig::noteEvent, plugin);
    registerBody("decoder/libraryCalls", &ypbench::DecoderRig::crossCalls, plugin);
    registerBody("decoder/localCalls", &ypbench::DecoderRig::localCalls, plugin);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Yields 0 for a benchmark with no "min" row, as when --benchmark_filter leaves it out or a
    // single repetition gives no aggregates.
    const auto time = [&](const std::string& name) {
        const auto found = reporter.fastestNs.find(name);
        return found == reporter.fastestNs.end() ? 0.0 : found->second;
    };
    std::vector<ypbench::RendererComparison> render;
    for (int32_t samples : ypbench::kBlockSizes) {
        const std::string block = std::to_string(samples);
        const double module = time("render/module/" + block);
        const double memset = time("render/memset/" + block);
        const double stosd = time("render/stosd/" + block);
        const double vector = time("render/vector/" + block);
        // A row needs all four times: the summary divides by the module's and takes the least of
        // the bounds, where a 0 would pass for the fastest.
        if (module > 0 && memset > 0 && stosd > 0 && vector > 0) render.push_back({block, module, memset, stosd, vector});
    }
    if (!render.empty()) ypbench::printRendererSummary(render);
    if (time("decoder/eventEntry") > 0 && time("decoder/libraryCalls") > 0 && time("decoder/localCalls") > 0)
        ypbench::printDecoderSummary(
            {{"note-on", time("decoder/eventEntry"), time("decoder/libraryCalls"), time("decoder/localCalls")}});
    return 0;
}
