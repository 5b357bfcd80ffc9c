// The preview tool's demo song as Standard MIDI File bytes (see make_demo_midi.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace yphost::smf {

std::vector<uint8_t> demoMidiBytes();

}  // namespace yphost::smf
