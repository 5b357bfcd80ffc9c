// The file's notes as they sound, paired from the delivered messages, for the keyboard page's synth.
#pragma once

#include <vector>

#include "tools/preview/outputs/song_view.h"
#include "tools/preview/player/player.h"

namespace yppreview {

// Each note-on (velocity above 0) ends at the next note-off of its channel and note (a note-on of
// velocity 0 included), at an All Notes Off (controller 123) or All Sound Off (120) on its channel, or
// else at the end of play. A repeated note-on of a sounding note ends the earlier one.
std::vector<SoundingNote> soundingNotes(const std::vector<TimedMessage>& messages, int64_t end);

}  // namespace yppreview
