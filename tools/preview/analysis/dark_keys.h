// Where a key of a window is dark while a note of the file still sounds on it: the same key held twice
// (on two channels or tracks, or struck again at the clock of its note-off) is released by the first
// note-off, since the plug-in turns a key off at its note-off, whatever else holds it.
#pragma once

#include <string>
#include <vector>

#include "tools/preview/outputs/song_view.h"

namespace yppreview {

// The stretches of the window's keys in which one of the notes sounds while the key's gate is 0; those
// of one key merged where they meet. By start, then key. A key still on at the last change stays on
// up to `end`.
std::vector<DarkSpan> darkSpans(const std::vector<SoundingNote>& notes, const WindowView& window, int64_t end);

// The report's line: the count and the time of each window's dark spans, and why there are any.
std::string darkKeysLine(const SongView& view);

}  // namespace yppreview
