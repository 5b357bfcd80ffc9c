// What the note gate module should do, as the host sees it: levels, hold counter, built pins and the
// host calls of each message, block and Open. The soak test and the fuzz harness drive the plug-in file
// and compare it with this model after every step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "framework/host_boundary.h"
#include "host/recording_host.h"
#include "notegate/pin_layout.h"

namespace ypmodel {

inline constexpr int kKeys = yp::pins::kKeys;
inline constexpr int32_t kPins = yp::pins::kPinCount;
inline constexpr int32_t kMidiOutPin = yp::pins::kMidiOut;
inline constexpr int32_t kFirstGatePin = yp::pins::kFirstGate;
inline constexpr uint32_t kOnBits = 0x3F800000;  // 1.0f
inline constexpr uint32_t kOffBits = 0;         // 0.0f

// The word the module forwards for a received one: system messages whole, others without bits 24-31.
constexpr uint32_t forwardedWord(uint32_t word) {
    return ((word >> 4) & 0xF) == 0xF ? word : word & 0x00FFFFFFu;
}

// Note off, note on and control change report all twelve gates.
constexpr bool reportsGates(uint32_t word) {
    const uint32_t nibble = (word >> 4) & 0xF;
    return nibble == 0x8 || nibble == 0x9 || nibble == 0xB;
}

struct NoteGateModel {
    int16_t octaveBase = 0;  // what the host last wrote through the Octave pin; 0 at creation
    int32_t builtPins = 0;   // the built pins are always [0, builtPins)
    bool opened = false;     // renderGates is the process operation
    std::array<bool, kKeys> gates{};
    int32_t holdCount = 0;

    // Open with the host's pin count; tableAllocated: the one allocation of a count-slot table succeeded.
    // Returns whether this Open installs renderGates for the first time.
    bool open(int32_t pinCount, bool tableAllocated) {
        gates.fill(false);
        holdCount = 0;
        if (pinCount > 0) builtPins = tableAllocated ? (pinCount < kPins ? pinCount : kPins) : 0;
        const bool first = !opened;
        opened = true;
        return first;
    }

    void midi(uint32_t word) {
        if (!reportsGates(word)) return;
        holdCount = 10;
        const uint32_t nibble = (word >> 4) & 0xF;
        const int32_t first = static_cast<int32_t>((word >> 8) & 0xFF);
        const int32_t key = first - octaveBase;
        if (nibble == 0xB) {
            if (first == 123) gates.fill(false);
        } else if (key >= 0 && key < kKeys) {
            gates[key] = nibble == 0x9 && ((word >> 16) & 0xFF) != 0;
        }
    }

    // One renderGates call; true when it ends with the idle notice.
    bool block() {
        if (--holdCount > 0) return false;
        holdCount = 0;
        return true;
    }

    uint32_t levelBits(int key) const { return gates[key] ? kOnBits : kOffBits; }
};

// The host calls one message makes, with the clock answers of a host that counts from clockNext in
// steps of clockStep.
inline std::vector<yphost::HostCall> midiCalls(const yp::PluginRecord* rec, int32_t builtPins, int32_t eventClock,
                                               uint32_t word, int32_t clockNext, int32_t clockStep) {
    std::vector<yphost::HostCall> calls;
    if (reportsGates(word)) {
        auto clock = static_cast<uint32_t>(clockNext);
        for (int32_t pin = kFirstGatePin; pin < kFirstGatePin + kKeys && pin < builtPins; ++pin) {
            calls.push_back({rec, static_cast<int32_t>(yp::HostOpcode::QueryClock), 0, 0, 0, 0.0f});
            calls.push_back({rec, static_cast<int32_t>(yp::HostOpcode::ReportPinState), pin, yp::kStatusTransient,
                             static_cast<int32_t>(clock), 0.0f});
            clock += static_cast<uint32_t>(clockStep);
        }
    }
    if (builtPins > kMidiOutPin)
        calls.push_back({rec, static_cast<int32_t>(yp::HostOpcode::EmitMidi), kMidiOutPin,
                         static_cast<int32_t>(forwardedWord(word)), eventClock, 0.0f});
    return calls;
}

inline std::vector<yphost::HostCall> blockCalls(const yp::PluginRecord* rec, bool idle) {
    if (!idle) return {};
    return {{rec, static_cast<int32_t>(yp::HostOpcode::Idle), 0, 0, 0, 0.0f}};
}

inline std::vector<yphost::HostCall> openCalls(const yp::PluginRecord* rec, bool firstOpen) {
    std::vector<yphost::HostCall> calls = {{rec, static_cast<int32_t>(yp::HostOpcode::QueryPinCount), 0, 0, 0, 0.0f}};
    if (firstOpen) calls.push_back({rec, static_cast<int32_t>(yp::HostOpcode::ProcessEntryChanged), 0, 0, 0, 0.0f});
    return calls;
}

}  // namespace ypmodel
