// The note gate module: MIDI notes in, one gate stream per key of a one-octave window out.
#pragma once

#include <cstdint>

#include "framework/module_base.h"
#include "framework/stream_fill.h"
#include "notegate/pin_layout.h"

namespace yp {

class NoteGateModule final : public ModuleBase {
public:
    enum PinIndex : int32_t {
        OctavePin = pins::kOctave,        // written into octaveBase
        MidiInPin = pins::kMidiIn,        // MIDI arrives as events
        MidiOutPin = pins::kMidiOut,      // every message is forwarded from here
        FirstGatePin = pins::kFirstGate,  // gate outputs "C" .. "B"
        PinTotal = pins::kPinCount,
    };
    static constexpr int32_t kKeys = pins::kKeys;
    static constexpr int32_t kHoldBlocks = 10;  // blocks after a note or controller before the idle notice

    static constexpr const char* kName = "Yolta Pellora";  // the module's name and id
    static const char kAboutText[];

    NoteGateModule(HostCallback hostCallback, void* hostData) noexcept;
    ~NoteGateModule() override;

    void onPinStatusChange(Pin& pin) noexcept override;
    void open() noexcept override;
    bool describePin(int32_t index, PinProperties* props) noexcept override;
    void handleMidi(int32_t clock, uint32_t message, uint16_t pinId) noexcept override;

    // The process operation: writes the twelve levels into every sample of the block, then runs the
    // hold counter.
    void renderGates(int32_t firstSample, int32_t sampleCount) noexcept;
    static void YP_CALL renderGatesEntry(void* module, int32_t firstSample, int32_t sampleCount) noexcept;

private:
    bool outputsOverlapInPart(int32_t count) noexcept;
    [[gnu::noinline]] void checkOverlap() noexcept;  // out of the block's way
    void reportGateStates() noexcept;
    void forward(int32_t clock, uint32_t word) noexcept;

    // Written by the host through the pins' value addresses; the module only reads them.
    float* outBuffers[kKeys] = {};  // null until the host connects an output
    int16_t octaveBase = 0;
    // Module state, set at open.
    float gates[kKeys] = {};
    int32_t holdCount = 0;
    FillShape fillShape;  // the fastest stores that run here, found at the first Open
    // The last overlap check: its buffer addresses, and the distance between their nearest two starts
    // (none yet: no buffer, so no two starts).
    float* checkedBuffers[kKeys] = {};
    uint64_t nearestStart = UINT64_MAX;
};

}  // namespace yp
