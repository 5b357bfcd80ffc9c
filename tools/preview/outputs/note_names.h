// Names of the twelve keys, of MIDI notes (note 60 is C4) and of Octave windows, and numbers as the
// preview prints them.
#pragma once

#include <cstdio>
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

// "Octave 3", or "Octaves 2-6" for the choices first to last.
inline std::string octavesName(int first, int last) {
    return first == last ? "Octave " + std::to_string(first) : "Octaves " + std::to_string(first) + "-" + std::to_string(last);
}

// "Octave 3: notes 36-47 (C2-B2)": the choices first to last and the notes they light.
inline std::string windowsName(int first, int last) {
    const int low = 12 * first, high = 12 * last + 11;
    return octavesName(first, last) + ": notes " + std::to_string(low) + "-" + std::to_string(high) + " (" + noteName(low) +
           "-" + noteName(high) + ")";
}

// A number with a fixed count of decimals.
inline std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace yppreview
