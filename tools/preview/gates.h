// The gates as the player records them and the outputs draw them: changes of level and idle spans,
// one Octave window of twelve keys at a time.
#pragma once

#include <cstdint>

#include "notegate/pin_layout.h"

namespace yppreview {

using yp::pins::kKeys;

struct GateChange {
    int64_t sample;
    int key;    // 0..11, "C" to "B"
    int level;  // 0 or 1

    bool operator==(const GateChange&) const = default;
};

struct SampleSpan {
    int64_t from, to;  // [from, to)

    bool operator==(const SampleSpan&) const = default;
};

}  // namespace yppreview
