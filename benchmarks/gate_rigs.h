// What the benchmarks measure, shared by the Google Benchmark program and the portable timing program:
// an opened instance of the plug-in file driven as the host drives it, the bounds it is held to, and
// the summary table of both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/host_boundary.h"
#include "host/plugin_library.h"

namespace ypbench {

inline constexpr int32_t kBlockSizes[] = {16, 64, 256, 1024, 4096};

// Keeps the compiler from dropping or merging stores into memory that nobody reads afterwards.
inline void clobberMemory() { asm volatile("" ::: "memory"); }

// The plug-in file named on the command line, else $YP_PLUGIN, else the one this build made; loaded
// once. Ends the program with a message when it does not load.
const yphost::PluginLibrary& plugin(const std::string& pathFromCommandLine);

// One instance made, described, connected and opened with the cheapest host there is: its callback
// answers the pin count and 0 to everything else.
class OpenedInstance {
public:
    OpenedInstance(const yphost::PluginLibrary& library, int16_t octaveBase);
    OpenedInstance(const OpenedInstance&) = delete;
    OpenedInstance& operator=(const OpenedInstance&) = delete;
    ~OpenedInstance();

    void setOutput(int key, float* buffer);
    void note(int32_t note, bool on);

    yp::PluginRecord* record = nullptr;
    void* module = nullptr;
    yp::ProcessEntry processEntry = nullptr;
    std::vector<void*> valueAddresses;  // of pins 0, 1, ... as described
};

// Twelve separate output buffers, a chord held. moduleBlock is one processEntry call over all of them;
// the bounds are twelve memset calls over the same buffers and byte counts, and twelve `rep stosd`
// string stores of the same bytes (under wine memset is wine's own and slow; the string store is not).
class RenderRig {
public:
    RenderRig(const yphost::PluginLibrary& library, int32_t samples);
    RenderRig(const RenderRig&) = delete;
    RenderRig& operator=(const RenderRig&) = delete;
    ~RenderRig();

    void moduleBlock() {
        instance.processEntry(instance.module, 0, samples);
        clobberMemory();
    }
    void memsetBlock();
    void stringStoreBlock();

private:
    OpenedInstance instance;
    int32_t samples;
    float* buffers[12] = {};
};

// One note message through eventEntry (twelve state reports, each after a clock query, and the
// forward: 25 host calls), and the bound: the same 25 calls to the same callback from a plain loop,
// through a pointer the compiler cannot see through.
class DecoderRig {
public:
    explicit DecoderRig(const yphost::PluginLibrary& library);

    void noteEvent() { instance.record->eventEntry(instance.module, &event); }
    void bareCalls();

private:
    OpenedInstance instance;
    yp::ModuleEvent event;
};

// One line of the summary: a measured time and the time of its bound, in nanoseconds.
struct Comparison {
    std::string what;
    double measuredNs;
    double boundNs;
};

// A block of the renderer and its two bounds, in nanoseconds.
struct RendererComparison {
    std::string what;
    double moduleNs;
    double memsetNs;
    double stringStoreNs;
};

// The renderer table shows the faster bound / module (1 is the speed of the faster of memset and the
// string store, higher is faster); the decoder table shows module / bound (1 is the cost of the bare
// calls, higher is slower).
void printRendererSummary(const std::vector<RendererComparison>& rows);
void printDecoderSummary(const std::vector<Comparison>& rows);

}  // namespace ypbench
