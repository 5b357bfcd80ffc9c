// The preview tool's demo songs as Standard MIDI File bytes (see make_demo_midi.cpp and busy_songs.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace ypmidi {

std::vector<uint8_t> demoMidiBytes();

// A long song over the whole keyboard, for measuring the preview's speed: `minutes` minutes at 120
// quarter notes per minute, a three-note chord on every beat and two eighth notes above it, the chord
// wandering from note 0 to 127 and back once a minute; a lyric event on every bar.
std::vector<uint8_t> longSongMidiBytes(int minutes);

// Songs as dense in messages as real ones, for measuring the preview on controllers, pitch bend and
// drums as well as notes (see busy_songs.cpp): a band of six players, or a pianist with an orchestra.
enum class BusySong { band, ballad };
std::vector<uint8_t> busySongMidiBytes(BusySong song);

}  // namespace ypmidi
