// The gate changes as CSV text: a header line "sample,key,level", then one row per change.
#pragma once

#include <string>
#include <vector>

#include "tools/preview/player/gate_recorder.h"

namespace yppreview {

std::string gateCsv(const std::vector<GateChange>& changes);

}  // namespace yppreview
