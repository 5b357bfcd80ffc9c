/*
 * Opens plug-in instances against a host callback that does almost nothing, then offers
 * equal-sized pieces of work for a benchmark to time: the module's own, and bare memory fills or
 * host calls to hold it against. A plug-in file is loaded once per process, and each rig opens its
 * own instance from it. The instance must be described before its pins can be written, and its
 * outputs must be connected before a block is rendered. Setup failures end the program with status
 * 2, so the rigs carry no error state.
 */
#include "benchmarks/gate_rigs.h"

#include "benchmarks/host_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ypbench {

namespace {

// Pins 0 to 14. Twelve of them, from pin 3 on, take the output buffers, so key 11 lands on pin 14,
// the last one.
constexpr int32_t kPinCount = 15;
constexpr int32_t kChord[] = {0, 4, 7, 11};  // keys held while rendering: C, E, G and B
constexpr uint32_t kNoteOn = 0x90;
constexpr size_t kBufferAlignment = 64;

intptr_t YP_CALL quietHost(yp::PluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    // A clock query gets 0 too, so for the module time stands still at the clock that the rigs put
    // in their events.
    return opcode == static_cast<int32_t>(yp::HostOpcode::QueryPinCount) ? kPinCount : 0;
}

// Read at every use, so that no call through it can be inlined or folded.
yp::HostCallback volatile opaqueQuietHost = &quietHost;

// The vector stores' level, unknown to the compiler, so that no loop of them becomes a memset call.
volatile float vectorStoreLevel = 0.0f;

uint32_t noteWord(int32_t note, bool on) {
    // The status byte is lowest, then the note, then the velocity: note 40 on gives 0x642890. Off
    // keeps the note-on status with velocity 0, which MIDI defines as a release.
    return kNoteOn | static_cast<uint32_t>(note) << 8 | (on ? 100u : 0u) << 16;
}

// Unaligned stores of one Vector from the start of each buffer, the last one ending at its end.
template <class Vector>
[[gnu::always_inline]] inline void storeVectors(float* const* buffers, int32_t samples) {
    // samples must be at least this many lanes, or the last store would begin before the buffer.
    // The smallest block size, 16, is exactly one 16-lane vector.
    constexpr int32_t lanes = static_cast<int32_t>(sizeof(Vector) / sizeof(float));
    Vector v;
    for (int32_t lane = 0; lane < lanes; ++lane) v[lane] = vectorStoreLevel;
    for (int k = 0; k < 12; ++k) {
        float* const end = buffers[k] + samples;
        float* p = buffers[k];
        for (; p + lanes <= end; p += lanes) std::memcpy(p, &v, sizeof v);
        // The tail overlaps what is already written instead of going one float at a time: with 20
        // samples and 8 lanes the stores begin at 0, 8 and 12.
        if (p < end) std::memcpy(end - lanes, &v, sizeof v);
    }
}

using VectorStores = void (*)(float* const* buffers, int32_t samples);

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
using Float16 = float __attribute__((vector_size(64)));
using Float8 = float __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// The target attribute lets this one function use AVX-512 while the rest of the program keeps its
// baseline. It may run only after the processor check in widestVectorStores; elsewhere it would be
// an illegal instruction.
__attribute__((target("avx512f"))) void storeAvx512(float* const* buffers, int32_t samples) {
    storeVectors<Float16>(buffers, samples);
}
__attribute__((target("avx"))) void storeAvx(float* const* buffers, int32_t samples) {
    storeVectors<Float8>(buffers, samples);
}
__attribute__((target("sse2"))) void storeSse2(float* const* buffers, int32_t samples) {
    storeVectors<Float4>(buffers, samples);
}

// Keeps the function and its printed name together, so the summary names the stores that really
// ran.
struct VectorStoreChoice {
    VectorStores stores;
    const char* name;
};

const VectorStoreChoice& widestVectorStores() {
    // Worked out on the first call and then kept. The tests go from widest to narrowest, because a
    // processor with AVX-512 also reports AVX and would otherwise stop there.
    static const VectorStoreChoice choice = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return VectorStoreChoice{&storeAvx512, "avx512"};
        if (__builtin_cpu_supports("avx")) return VectorStoreChoice{&storeAvx, "avx"};
        return VectorStoreChoice{&storeSse2, "sse2"};
    }();
    return choice;
}
#else
using Float1 = float __attribute__((vector_size(4)));

struct VectorStoreChoice {
    VectorStores stores;
    const char* name;
};

const VectorStoreChoice& widestVectorStores() {
    // With one lane the main loop reaches the end exactly, so the overlapping tail store never
    // happens.
    static const VectorStoreChoice choice{&storeVectors<Float1>, "scalar"};
    return choice;
}
#endif

}  // namespace

const yphost::PluginLibrary& plugin(const std::string& pathFromCommandLine) {
    static yphost::PluginLibrary library;
    // After a successful load the argument no longer matters: a later call with another path still
    // gets the first library.
    if (library.loaded()) return library;
    const char* fromEnvironment = std::getenv("YP_PLUGIN");
    std::string path = YP_PLUGIN_PATH;
    // Each later source overwrites the earlier one, and a variable that is set but empty counts as
    // not set.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') path = fromEnvironment;
    if (!pathFromCommandLine.empty()) path = pathFromCommandLine;
    std::string error;
    if (!library.load(path, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        std::exit(2);
    }
    std::printf("plug-in: %s\n", path.c_str());
    return library;
}

RunsAndPlugin runsAndPlugin(int argc, char** argv) {
    RunsAndPlugin args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            args.runs = std::max(1, std::atoi(argv[++i]));
        else
            args.pluginPath = argv[i];
    }
    return args;
}

OpenedInstance::OpenedInstance(const yphost::PluginLibrary& library, int16_t octaveBase) {
    record = library.makeModule(0, 1, opaqueQuietHost, nullptr);
    if (record == nullptr) {
        std::fprintf(stderr, "makeModule made no instance\n");
        std::exit(2);
    }
    module = record->module;
    // Pins are asked for in order until the module answers something other than 1, so an address's
    // index in the vector is its pin number.
    for (int32_t pin = 0;; ++pin) {
        yp::PinProperties props{};
        if (record->dispatchEntry(record, static_cast<int32_t>(yp::ModuleOpcode::DescribePin), pin, 0, &props,
                                  0.0f) != 1)
            break;
        valueAddresses.push_back(props.valueAddress);
    }
    // setOutput indexes up to pin 14 without a check of its own and relies on this one.
    if (valueAddresses.size() != kPinCount) {
        std::fprintf(stderr, "the module describes %zu pins, not %d\n", valueAddresses.size(), kPinCount);
        std::exit(2);
    }
    // Pin 0 holds a 16-bit value. It is written before Open, so the module finds its octave
    // already set when it opens.
    std::memcpy(valueAddresses[0], &octaveBase, sizeof octaveBase);
    record->dispatchEntry(record, static_cast<int32_t>(yp::ModuleOpcode::Open), 0, 0, nullptr, 0.0f);
    processEntry = record->processEntry;  // what the host rereads when it is told of a change
}

OpenedInstance::~OpenedInstance() {
    record->dispatchEntry(record, static_cast<int32_t>(yp::ModuleOpcode::Close), 0, 0, nullptr, 0.0f);
}

void OpenedInstance::setOutput(int key, float* buffer) {
    // Stores the pointer itself in the pin's variable, not any samples. The caller keeps
    // ownership, and the buffer must live for as long as the module may render into it.
    std::memcpy(valueAddresses[3 + static_cast<size_t>(key)], &buffer, sizeof buffer);
}

void OpenedInstance::note(int32_t note, bool on) {
    const yp::ModuleEvent event{0, static_cast<int32_t>(yp::ModuleEventKind::Midi),
                                static_cast<int32_t>(noteWord(note, on)), 1, 0};
    record->eventEntry(module, &event);
}

RenderRig::RenderRig(const yphost::PluginLibrary& library, int32_t sampleCount)
    : instance(library, 36), samples(sampleCount) {
    for (int key = 0; key < 12; ++key) {
        // The memory comes uninitialised, on a cache line boundary. This aligned form of new needs
        // the matching aligned delete in the destructor.
        buffers[key] = static_cast<float*>(
            ::operator new(sizeof(float) * static_cast<size_t>(samples), std::align_val_t{kBufferAlignment}));
        instance.setOutput(key, buffers[key]);
    }
    // With base 36 the instance covers notes 36 to 47, so the chord is notes 36, 40, 43 and 47:
    // four keys on, eight off.
    for (int32_t key : kChord) instance.note(36 + key, true);
}

RenderRig::~RenderRig() {
    for (float* buffer : buffers) ::operator delete(buffer, std::align_val_t{kBufferAlignment});
}

// The module's idle notice at the end of every block, made the same way.
void RenderRig::idle() {
    opaqueQuietHost(instance.record, static_cast<int32_t>(yp::HostOpcode::Idle), 0, 0, nullptr, 0.0f);
}

void RenderRig::memsetBlock() {
    const size_t bytes = sizeof(float) * static_cast<size_t>(samples);
    for (float* buffer : buffers) std::memset(buffer, 0, bytes);
    clobberMemory();
    idle();
}

void RenderRig::vectorStoreBlock() {
    // The lookup is inside the timed work, but after the first call it only returns the stored
    // choice.
    widestVectorStores().stores(buffers, samples);
    clobberMemory();
    idle();
}

const char* RenderRig::vectorStoreName() { return widestVectorStores().name; }

void RenderRig::stringStoreBlock() {
    for (float* buffer : buffers) {
        void* at = buffer;
        size_t words = static_cast<size_t>(samples);
#if defined(__i386__) || defined(__x86_64__)
        // Writes the 32-bit zero, which is also the bit pattern of 0.0f, once per sample. The
        // instruction advances the address and counts the words down to zero, so both are
        // read-write operands on local copies.
        asm volatile("rep stosl" : "+D"(at), "+c"(words) : "a"(0u) : "memory");
#else
        for (float* p = static_cast<float*>(at); words-- > 0;) *p++ = 0.0f;  // no string store here
#endif
    }
    clobberMemory();
    idle();
}

DecoderRig::DecoderRig(const yphost::PluginLibrary& library)
    : instance(library, 36),
      event{0, static_cast<int32_t>(yp::ModuleEventKind::Midi), static_cast<int32_t>(noteWord(40, true)), 1, 0} {}

void DecoderRig::crossCalls() { ypbenchNoteHostCalls(opaqueQuietHost, instance.record, event.intParam1); }

void DecoderRig::localCalls() {
    // One volatile read is enough: the compiler still can't know the target, so the calls below
    // stay real indirect calls.
    const yp::HostCallback call = opaqueQuietHost;
    yp::PluginRecord* const record = instance.record;
    for (int32_t pin = 3; pin < 15; ++pin) {
        const intptr_t clock = call(record, static_cast<int32_t>(yp::HostOpcode::QueryClock), 0, 0, nullptr, 0.0f);
        // The clock just returned travels in the pointer argument, which ties each report to its
        // query. Twelve such pairs and the final EmitMidi make 25 calls.
        call(record, static_cast<int32_t>(yp::HostOpcode::ReportPinState), pin, 1, reinterpret_cast<void*>(clock),
             0.0f);
    }
    call(record, static_cast<int32_t>(yp::HostOpcode::EmitMidi), 2, event.intParam1, nullptr, 0.0f);
}

void printRendererSummary(const std::vector<RendererComparison>& rows) {
    std::printf("\nrenderer, 12 separate buffers, 4 of 12 keys on, idle call included (fastest repetition)\n"
                "%-8s %11s %11s %11s %11s %8s  %s\n",
                "samples", "module ns", "memset ns", "stosd ns", "vector ns", "best/mod", "best");
    for (const RendererComparison& row : rows) {
        const double bounds[3] = {row.memsetNs, row.stringStoreNs, row.vectorStoreNs};
        const char* names[3] = {"memset", "rep stosd", RenderRig::vectorStoreName()};
        // The index of the smallest bound also picks its name, so both arrays must keep the same
        // order. Bounds of 120, 80 and 100 ns against a module time of 160 ns print 0.50 and "rep
        // stosd".
        const int best = static_cast<int>(std::min_element(bounds, bounds + 3) - bounds);
        std::printf("%-8s %11.1f %11.1f %11.1f %11.1f %8.2f  %s\n", row.what.c_str(), row.moduleNs, row.memsetNs,
                    row.stringStoreNs, row.vectorStoreNs, bounds[best] / row.moduleNs, names[best]);
    }
    std::printf("vector stores: %s, unaligned\n", RenderRig::vectorStoreName());
}

void printDecoderSummary(const std::vector<DecoderComparison>& rows) {
    std::printf("\ndecoder, one note-on through eventEntry; 25 bare calls from a library and within the program "
                "(fastest repetition)\n%-8s %11s %11s %11s %10s\n",
                "", "module ns", "library ns", "local ns", "mod/lib");
    // Only the library calls enter the ratio: 300 ns for the module against 200 ns prints 1.50.
    // The local time is shown beside it for comparison.
    for (const DecoderComparison& row : rows)
        std::printf("%-8s %11.1f %11.1f %11.1f %10.2f\n", row.what.c_str(), row.moduleNs, row.crossCallsNs,
                    row.localCallsNs, row.moduleNs / row.crossCallsNs);
}

}  // namespace ypbench
