#include "notegate/note_gate_module.h"

#include <algorithm>

namespace yp {

const char NoteGateModule::kAboutText[] =
    "Yolta Pellora v1.4\n"
    "Copyright (c) 2026 the Yolta Pellora developers\n"
    "\n"
    "Converts MIDI note data to 10v Note On/Note Off\n"
    "for animating custom keyboard graphics\n"
    "Range:- 10 Octave\n"
    "\n";

namespace {

constexpr const char* kOctaveChoices = "0=0,1=12,2=24,3=36,4=48,5=60,6=72,7=84,8=96,9=108,10=120,11=132";
constexpr const char* kGateNames[NoteGateModule::kKeys] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};

enum : uint32_t { NoteOff = 0x8, NoteOn = 0x9, ControlChange = 0xB, System = 0xF };
constexpr uint32_t kAllNotesOff = 123;

// The smallest distance in bytes between the starts of two connected buffers that do not start at the
// same place; UINT64_MAX when there are none. Two ranges of `count` samples overlap in part exactly
// when it is below 4 * count, so one answer serves every count.
uint64_t nearestOtherStart(float* const* buffers) noexcept {
    uint64_t nearest = UINT64_MAX;
    for (int32_t a = 0; a < NoteGateModule::kKeys; ++a) {
        if (buffers[a] == nullptr) continue;
        const auto x = reinterpret_cast<uintptr_t>(buffers[a]);  // unrelated buffers: compared as integers
        for (int32_t b = a + 1; b < NoteGateModule::kKeys; ++b) {
            if (buffers[b] == nullptr) continue;
            const auto y = reinterpret_cast<uintptr_t>(buffers[b]);
            const uintptr_t gap = x > y ? x - y : y - x;
            if (gap != 0 && gap < nearest) nearest = gap;
        }
    }
    return nearest;
}

// The plain order: for each sample, outputs 0 to 11. Unconnected outputs are left out once per block.
// Not inlined, so that the whole-buffer path of renderGates needs no stack frame.
[[gnu::noinline]] void writeSampleBySample(float* const* buffers, const float* gates, int32_t firstSample,
                                         int32_t count) noexcept {
    float* out[NoteGateModule::kKeys];
    float level[NoteGateModule::kKeys];
    int32_t used = 0;
    for (int32_t k = 0; k < NoteGateModule::kKeys; ++k) {
        if (buffers[k] == nullptr) continue;
        out[used] = buffers[k] + firstSample;
        level[used] = gates[k];
        ++used;
    }
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < used; ++k) out[k][i] = level[k];
}

}  // namespace

NoteGateModule::NoteGateModule(HostCallback hostCallback, void* hostData) noexcept
    : ModuleBase(hostCallback, hostData) {}

NoteGateModule::~NoteGateModule() = default;

void NoteGateModule::onPinStatusChange(Pin&) noexcept {}

bool NoteGateModule::describePin(int32_t index, PinProperties* props) noexcept {
    if (static_cast<uint32_t>(index) >= uint32_t(PinTotal)) return false;  // negative indices fail here too
    // Each row writes only its own words; the rest of the record keeps what the caller put there.
    switch (index) {
        case OctavePin:
            props->valueAddress = &octaveBase;
            props->direction = 0;
            props->kind = static_cast<int32_t>(PinKind::Enumerated);
            props->name = "Octave";
            props->defaultText = "3";
            props->kindText = kOctaveChoices;
            break;
        case MidiInPin:
        case MidiOutPin:
            props->direction = index == MidiInPin ? 0 : 1;
            props->kind = static_cast<int32_t>(PinKind::Midi);
            props->name = index == MidiInPin ? "MIDI In" : "MIDI Out";
            break;
        default:
            props->valueAddress = &outBuffers[index - FirstGatePin];
            props->direction = 1;
            props->kind = static_cast<int32_t>(PinKind::Stream);
            props->name = kGateNames[index - FirstGatePin];
            props->defaultText = "0";
            break;
    }
    return true;
}

void NoteGateModule::open() noexcept {
    for (float& level : gates) level = 0.0f;
    holdCount = 0;
    ModuleBase::open();
    // The first Open asks the processor which stores run here: once per instance, never at load.
    if (processOperationNow() != &renderGatesEntry) fillShape = fastestFill();
    setProcessOperation(&renderGatesEntry);  // tells the host only the first time
}

void YP_CALL NoteGateModule::renderGatesEntry(void* module, int32_t firstSample, int32_t sampleCount) noexcept {
    static_cast<NoteGateModule*>(static_cast<ModuleBase*>(module))->renderGates(firstSample, sampleCount);
}

void NoteGateModule::renderGates(int32_t firstSample, int32_t sampleCount) noexcept {
    --holdCount;  // every call counts, whatever sampleCount is
    if (sampleCount > 0) {
        // The bytes must be those of writing each sample's outputs in output order. Whole-buffer fills
        // in output order leave exactly those bytes unless two ranges overlap in part.
        if (outputsOverlapInPart(sampleCount))
            writeSampleBySample(outBuffers, gates, firstSample, sampleCount);
        else
            fillStreamsWith(fillShape, outBuffers, firstSample, gates, kKeys, sampleCount);  // skips unconnected outputs
    }
    if (holdCount > 0) return;
    holdCount = 0;
    callHost(HostOpcode::Idle);
}

// The answer depends on the buffer addresses, which hosts seldom change, and on the count, which
// changes at every split of a block: so the distance between the nearest two starts is kept, and
// only the count is compared with it.
inline bool NoteGateModule::outputsOverlapInPart(int32_t count) noexcept {
    // The bits that differ from the last check, or-ed together: a few vector instructions, no branch per output.
    uintptr_t changed = 0;
    for (int32_t k = 0; k < kKeys; ++k)
        changed |= reinterpret_cast<uintptr_t>(outBuffers[k]) ^ reinterpret_cast<uintptr_t>(checkedBuffers[k]);
    if (changed != 0) checkOverlap();
    return static_cast<uint64_t>(count) * sizeof(float) > nearestStart;
}

void NoteGateModule::checkOverlap() noexcept {
    nearestStart = nearestOtherStart(outBuffers);
    std::copy(outBuffers, outBuffers + kKeys, checkedBuffers);
}

void NoteGateModule::handleMidi(int32_t clock, uint32_t message, uint16_t) noexcept {
    const uint32_t nibble = (message >> 4) & 0xF;
    if (nibble == System) {  // forwarded whole, bits 24-31 included, and nothing else
        forward(clock, message);
        return;
    }
    const uint32_t first = (message >> 8) & 0xFF;  // whole bytes: never masked to 7 bits
    const uint32_t second = (message >> 16) & 0xFF;
    // The key whose note equals the first data byte, or -1; the window is compared, not wrapped.
    const int32_t key = static_cast<int32_t>(first) - static_cast<int32_t>(octaveBase);
    const bool inWindow = key >= 0 && key < kKeys;

    switch (nibble) {
        case NoteOff:  // the velocity is not looked at
            holdCount = kHoldBlocks;
            if (inWindow) gates[key] = 0.0f;
            break;
        case NoteOn:  // velocity 0 is a note-off
            holdCount = kHoldBlocks;
            if (inWindow) gates[key] = second != 0 ? 1.0f : 0.0f;
            break;
        case ControlChange:  // every controller re-arms the hold; All Notes Off also clears
            holdCount = kHoldBlocks;
            if (first == kAllNotesOff)
                for (float& level : gates) level = 0.0f;
            break;
        default:  // other channel messages are only forwarded
            forward(clock, message & 0x00FFFFFFu);
            return;
    }
    reportGateStates();
    forward(clock, message & 0x00FFFFFFu);
}

void NoteGateModule::reportGateStates() noexcept {
    const HostLink host = hostLink();  // read once for the 24 calls
    if (host.callback == nullptr) return;  // every call would answer 0 and do nothing
    for (int32_t i = FirstGatePin; i < FirstGatePin + kKeys; ++i) {
        if (pinAt(i) == nullptr) continue;  // a pin the host did not give us
        const auto clock = static_cast<int32_t>(host(HostOpcode::QueryClock));
        // Looked up again: the host may have rebuilt the pin table from inside that call. A built pin's
        // index is its place in the table.
        if (pinAt(i) == nullptr) continue;
        host(HostOpcode::ReportPinState, i, kStatusTransient, reinterpret_cast<void*>(static_cast<intptr_t>(clock)));
    }
}

void NoteGateModule::forward(int32_t clock, uint32_t word) noexcept {
    if (Pin* out = pinAt(MidiOutPin)) out->emitMidi(clock, word);  // at the event's own clock
}

}  // namespace yp
