// The file's notes as they sound, paired from the delivered messages, for the keyboard page's synth and
// for the keys that go dark while a note still sounds.
#pragma once

#include <vector>

#include "tools/preview/outputs/song_view.h"
#include "tools/preview/player/player.h"

namespace yppreview {

// Each note-on (velocity above 0) ends at a note-off of its channel and note (a note-on of velocity 0
// included), at an All Notes Off (controller 123) or All Sound Off (120) on its channel, or else at the
// end of play. A note struck again while it sounds (two tracks on one channel) sounds twice: each
// note-off ends the earliest of them, so an off at the clock of a new note-on ends the older note.
std::vector<SoundingNote> soundingNotes(const std::vector<TimedMessage>& messages, int64_t end);

}  // namespace yppreview
