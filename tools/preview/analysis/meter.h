// The file's bars and beats, from its tempo map and time signatures, for the roll's bar lines.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/midi/midi_file.h"
#include "tools/preview/outputs/song_view.h"

namespace yppreview {

// The beats from tick 0 up to the sample `end`, in runs of evenly spaced beats (a run ends where the
// tempo or the time signature changes). A beat is the time signature's note value (a quarter in 4/4,
// an eighth in 6/8); without a time signature the file is in 4/4, as the format says. A new time
// signature starts a new bar. Empty for SMPTE time, and where more than kMaxBeats beats would come.
inline constexpr int64_t kMaxBeats = 100000;
std::vector<BeatRun> beatRuns(const ypmidi::MidiFile& file, int32_t sampleRate, int64_t end);

}  // namespace yppreview
