#include "benchmarks/gate_rigs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ypbench {

namespace {

constexpr int32_t kPinCount = 15;
constexpr int32_t kChord[] = {0, 4, 7, 11};  // keys held while rendering: C, E, G and B
constexpr uint32_t kNoteOn = 0x90;
constexpr size_t kBufferAlignment = 64;

intptr_t YP_CALL quietHost(yp::PluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    return opcode == static_cast<int32_t>(yp::HostOpcode::QueryPinCount) ? kPinCount : 0;
}

// Read at every use, so that no call through it can be inlined or folded.
yp::HostCallback volatile opaqueQuietHost = &quietHost;

uint32_t noteWord(int32_t note, bool on) {
    return kNoteOn | static_cast<uint32_t>(note) << 8 | (on ? 100u : 0u) << 16;
}

}  // namespace

const yphost::PluginLibrary& plugin(const std::string& pathFromCommandLine) {
    static yphost::PluginLibrary library;
    if (library.loaded()) return library;
    const char* fromEnvironment = std::getenv("YP_PLUGIN");
    std::string path = YP_PLUGIN_PATH;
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

OpenedInstance::OpenedInstance(const yphost::PluginLibrary& library, int16_t octaveBase) {
    record = library.makeModule(0, 1, opaqueQuietHost, nullptr);
    if (record == nullptr) {
        std::fprintf(stderr, "makeModule made no instance\n");
        std::exit(2);
    }
    module = record->module;
    for (int32_t pin = 0;; ++pin) {
        yp::PinProperties props{};
        if (record->dispatchEntry(record, static_cast<int32_t>(yp::ModuleOpcode::DescribePin), pin, 0, &props,
                                  0.0f) != 1)
            break;
        valueAddresses.push_back(props.valueAddress);
    }
    if (valueAddresses.size() != kPinCount) {
        std::fprintf(stderr, "the module describes %zu pins, not %d\n", valueAddresses.size(), kPinCount);
        std::exit(2);
    }
    std::memcpy(valueAddresses[0], &octaveBase, sizeof octaveBase);
    record->dispatchEntry(record, static_cast<int32_t>(yp::ModuleOpcode::Open), 0, 0, nullptr, 0.0f);
    processEntry = record->processEntry;  // what the host rereads when it is told of a change
}

OpenedInstance::~OpenedInstance() {
    record->dispatchEntry(record, static_cast<int32_t>(yp::ModuleOpcode::Close), 0, 0, nullptr, 0.0f);
}

void OpenedInstance::setOutput(int key, float* buffer) {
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
        buffers[key] = static_cast<float*>(
            ::operator new(sizeof(float) * static_cast<size_t>(samples), std::align_val_t{kBufferAlignment}));
        instance.setOutput(key, buffers[key]);
    }
    for (int32_t key : kChord) instance.note(36 + key, true);
}

RenderRig::~RenderRig() {
    for (float* buffer : buffers) ::operator delete(buffer, std::align_val_t{kBufferAlignment});
}

void RenderRig::memsetBlock() {
    const size_t bytes = sizeof(float) * static_cast<size_t>(samples);
    for (float* buffer : buffers) std::memset(buffer, 0, bytes);
    clobberMemory();
}

void RenderRig::stringStoreBlock() {
    for (float* buffer : buffers) {
        void* at = buffer;
        size_t words = static_cast<size_t>(samples);
#if defined(__i386__) || defined(__x86_64__)
        asm volatile("rep stosl" : "+D"(at), "+c"(words) : "a"(0u) : "memory");
#else
        for (float* p = static_cast<float*>(at); words-- > 0;) *p++ = 0.0f;  // no string store here
#endif
    }
    clobberMemory();
}

DecoderRig::DecoderRig(const yphost::PluginLibrary& library)
    : instance(library, 36),
      event{0, static_cast<int32_t>(yp::ModuleEventKind::Midi), static_cast<int32_t>(noteWord(40, true)), 1, 0} {}

void DecoderRig::bareCalls() {
    const yp::HostCallback call = opaqueQuietHost;
    yp::PluginRecord* const record = instance.record;
    for (int32_t pin = 3; pin < 15; ++pin) {
        const intptr_t clock = call(record, static_cast<int32_t>(yp::HostOpcode::QueryClock), 0, 0, nullptr, 0.0f);
        call(record, static_cast<int32_t>(yp::HostOpcode::ReportPinState), pin, 1, reinterpret_cast<void*>(clock),
             0.0f);
    }
    call(record, static_cast<int32_t>(yp::HostOpcode::EmitMidi), 2, event.intParam1, nullptr, 0.0f);
}

namespace {

void printTable(const char* title, const char* measured, const char* bound, const char* ratioName,
                const std::vector<Comparison>& rows) {
    std::printf("\n%s\n%-12s %16s %16s %14s\n", title, "", measured, bound, ratioName);
    for (const Comparison& row : rows)
        std::printf("%-12s %16.1f %16.1f %14.2f\n", row.what.c_str(), row.measuredNs, row.boundNs,
                    row.measuredNs / row.boundNs);
}

}  // namespace

void printRendererSummary(const std::vector<RendererComparison>& rows) {
    std::printf("\nrenderer, 12 separate buffers, 4 of 12 keys on (fastest repetition)\n%-12s %16s %16s %16s %14s\n", "",
                "module ns", "12 memset ns", "12 rep stosd ns", "faster/module");
    for (const RendererComparison& row : rows) {
        const double faster = std::min(row.memsetNs, row.stringStoreNs);
        std::printf("%-12s %16.1f %16.1f %16.1f %14.2f\n", row.what.c_str(), row.moduleNs, row.memsetNs,
                    row.stringStoreNs, faster / row.moduleNs);
    }
}

void printDecoderSummary(const std::vector<Comparison>& rows) {
    printTable("decoder, one note-on through eventEntry (fastest repetition)", "eventEntry ns", "25 bare calls ns",
               "event/bare", rows);
}

}  // namespace ypbench
