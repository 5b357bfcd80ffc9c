// The gate changes as CSV text. One window: the header "sample,key,level"; several:
// "sample,octave,key,level". Each window's twelve levels at sample 0 come first, lowest window first,
// then every change, by sample, then octave, then key.
#pragma once

#include <string>

#include "tools/preview/outputs/song_view.h"

namespace yppreview {

std::string gateCsv(const SongView& view);

}  // namespace yppreview
