// Which Octave choices a song needs: its note-ons counted by the choice whose window holds them, and
// the share of them on channel 10, where General MIDI puts its drums (which light keys as well).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/preview/player/player.h"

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

// The note-ons of what reaches the plug-in, by MIDI channel (index 0 is channel 1).
struct SongNotes {
    std::array<std::vector<int>, 16> byChannel;

    uint64_t count() const;
    std::vector<int> all() const;
    std::vector<int> without(int channel) const;  // channel 1..16
};
SongNotes songNotes(const Schedule& schedule);

inline constexpr int kDrumChannel = 10;

// The lines printed with every run, the last one the advice; the run's own windows are first..last.
// drums: the note-ons on channel 10, and the advice without them (ignored when there are none).
std::vector<std::string> adviceLines(const OctaveAdvice& advice, int first, int last, uint64_t drums = 0,
                                     const OctaveAdvice& withoutDrums = {});

// The advice for a script: the fewest consecutive windows that light all that can light, as "A-B"
// (A equal to B for one window), or "none".
std::string advisedWindows(const OctaveAdvice& advice);

}  // namespace yppreview
