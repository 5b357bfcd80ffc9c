// The player's forward checks in words, for the report.
#pragma once

#include <string>
#include <vector>

#include "tools/preview/player/player.h"

namespace yppreview {

// Instance i's check: for a chain, named by its hop ("hop 1 (Octave 2 to Octave 3): ...").
std::string hopLine(const PlayResult& played, size_t i);

// One line when every check passed; otherwise one line for each check that found a problem.
std::vector<std::string> checkLines(const PlayResult& played);

}  // namespace yppreview
