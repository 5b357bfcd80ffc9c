// The note gate module's pins as a host sees them: what each index is, and how many there are.
#pragma once

#include <cstdint>

namespace yp::pins {

inline constexpr int32_t kOctave = 0;     // Enumerated input: the window's lowest note, 12 x the choice
inline constexpr int32_t kMidiIn = 1;
inline constexpr int32_t kMidiOut = 2;
inline constexpr int32_t kFirstGate = 3;  // gate output streams C .. B
inline constexpr int32_t kKeys = 12;      // the gates: one per key of the window
inline constexpr int32_t kPinCount = kFirstGate + kKeys;

}  // namespace yp::pins
