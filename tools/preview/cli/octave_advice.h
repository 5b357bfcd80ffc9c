// Which Octave choices a song needs: its note-ons counted by the choice whose window holds them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace yppreview {

struct OctaveAdvice {
    uint64_t noteOns = 0;
    int lowest = 0, highest = 0;         // note numbers, when there are note-ons
    std::array<uint64_t, 12> byChoice{};  // choice c lights notes 12c to 12c+11
    uint64_t outside = 0;                // note-ons that no choice lights
    int most = -1;                       // the choice that lights the most (the lowest of equals); -1: none lights any
    int runFirst = -1, runLast = -1;     // the fewest consecutive choices that light all that can light

    uint64_t litBy(int first, int last) const;  // note-ons that the choices first..last light together
};

// notes: the note number of every note-on (velocity above 0), in any order.
OctaveAdvice adviseOctaves(std::span<const int> notes);

// The lines printed with every run, the last one the advice; the run's own windows are first..last.
std::vector<std::string> adviceLines(const OctaveAdvice& advice, int first, int last);

}  // namespace yppreview
