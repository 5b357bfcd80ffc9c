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

inline constexpr int32_t kBlockSizes[] = {16, 64, 256, 1024, 4096, 16384};

// Keeps the compiler from dropping or merging stores into memory that nobody reads afterwards.
inline void clobberMemory() { asm volatile("" ::: "memory"); }

// The plug-in file named on the command line, else $YP_PLUGIN, else the one this build made; loaded
// once. Ends the program with a message when it does not load.
const yphost::PluginLibrary& plugin(const std::string& pathFromCommandLine);

// The command line of the programs that time whole runs: [--runs N] [plug-in file].
struct RunsAndPlugin {
    int runs = 5;
    std::string pluginPath;  // empty: as plugin() finds it
};
RunsAndPlugin runsAndPlugin(int argc, char** argv);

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

// Twelve separate output buffers, a chord held. moduleBlock is one processEntry call over all of them,
// which ends with the idle notice (the hold is long over). Each bound fills the same buffers and byte
// counts and then makes the same idle call: twelve memset calls, twelve `rep stosd` string stores
// (under wine memset is wine's own and slow; the string store is not), and twelve loops of the widest
// unaligned vector stores that this processor runs.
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
    void vectorStoreBlock();

    // The vector stores' width: "avx512", "avx", "sse2" or, off x86, "scalar".
    static const char* vectorStoreName();

private:
    void idle();

    OpenedInstance instance;
    int32_t samples;
    float* buffers[12] = {};
};

// One note message through eventEntry (twelve state reports, each after a clock query, and the
// forward: 25 host calls), and its bounds: the same 25 calls to the same callback from a plain loop
// through a pointer the compiler cannot see through, made from a loaded library as a plug-in makes
// them (crossCalls, the bound), and made within this program (localCalls, for comparison).
class DecoderRig {
public:
    explicit DecoderRig(const yphost::PluginLibrary& library);

    void noteEvent() { instance.record->eventEntry(instance.module, &event); }
    void crossCalls();
    void localCalls();

private:
    OpenedInstance instance;
    yp::ModuleEvent event;
};

// A block of the renderer and its three bounds, in nanoseconds.
struct RendererComparison {
    std::string what;
    double moduleNs;
    double memsetNs;
    double stringStoreNs;
    double vectorStoreNs;
};

// A note message and its bounds, in nanoseconds.
struct DecoderComparison {
    std::string what;
    double moduleNs;
    double crossCallsNs;
    double localCallsNs;
};

// The renderer table shows the fastest bound / module (1 is the speed of the fastest of memset, the
// string store and the vector stores; higher is faster); the decoder table shows module / the calls
// from a library (1 is the cost of the bare calls as a host sees them; higher is slower).
void printRendererSummary(const std::vector<RendererComparison>& rows);
void printDecoderSummary(const std::vector<DecoderComparison>& rows);

}  // namespace ypbench
