// Names of the twelve keys and of MIDI notes (note 60 is C4).
#pragma once

#include <string>

namespace yppreview {

inline const char* keyName(int key) {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[((key % 12) + 12) % 12];
}

inline bool isBlackKey(int key) {
    const int k = ((key % 12) + 12) % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

inline std::string noteName(int note) {
    const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    return keyName(note) + std::to_string(octave);
}

}  // namespace yppreview
