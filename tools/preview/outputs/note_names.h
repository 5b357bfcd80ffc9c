// Names of the twelve keys, of MIDI notes (note 60 is C4) and of Octave windows, and numbers as the
// preview prints them.
#pragma once

#include <algorithm>
#include <cstdint>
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

inline constexpr int kHighestNote = 127;  // a MIDI message's notes are 0 to 127

// "C2 to B2": a range of note names, with words between them, since a name such as C-1 holds a dash.
inline std::string noteRangeName(int low, int high) { return noteName(low) + " to " + noteName(high); }

// The MIDI notes that the Octave choices first to last light: 12 x first up to 12 x last + 11, or
// to note 127 where the window goes past it; empty (low above high) when no MIDI note reaches it.
struct NoteSpan {
    int low = 0, high = -1;
    bool empty() const { return low > high; }
};
inline NoteSpan windowNotes(int first, int last) { return {12 * first, std::min(12 * last + 11, kHighestNote)}; }

// "Octave 3", or "Octaves 2-6" for the choices first to last.
inline std::string octavesName(int first, int last) {
    return first == last ? "Octave " + std::to_string(first) : "Octaves " + std::to_string(first) + "-" + std::to_string(last);
}

// "Octave 3: notes 36-47 (C2 to B2)": the choices first to last and the MIDI notes they light;
// "Octave 11: no MIDI note reaches it (notes end at 127)" for a window above every MIDI note.
inline std::string windowsName(int first, int last) {
    const NoteSpan notes = windowNotes(first, last);
    if (notes.empty()) return octavesName(first, last) + ": no MIDI note reaches " + (first == last ? "it" : "them") + " (notes end at 127)";
    return octavesName(first, last) + ": notes " + std::to_string(notes.low) + "-" + std::to_string(notes.high) + " (" +
           noteRangeName(notes.low, notes.high) + ")";
}

// "no note-ons", "1 note-on", "3 note-ons".
inline std::string counted(uint64_t count, const std::string& one, const std::string& many) {
    if (count == 0) return "no " + many;
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A part of a whole: "3 of the 5 note-ons", "none of the 5 note-ons", "all 5 note-ons", "the one
// note-on", "not the one note-on", and "no note-ons" when there are none at all.
inline std::string ofThe(uint64_t part, uint64_t whole, const std::string& one, const std::string& many) {
    if (whole == 0) return "no " + many;
    if (whole == 1) return part == 1 ? "the one " + one : "not the one " + one;
    const std::string all = std::to_string(whole) + " " + many;
    if (part == 0) return "none of the " + all;
    if (part == whole) return "all " + all;
    return std::to_string(part) + " of the " + all;
}

// A number with a fixed count of decimals.
inline std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace yppreview
