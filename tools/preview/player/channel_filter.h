// A MIDI channel filter in front of the chain: only the messages of the chosen channels reach the
// first instance; system messages always pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/common/expected.h"
#include "tools/preview/player/player.h"

namespace yppreview {

struct ChannelFilter {
    uint16_t channels = 0xFFFF;  // bit c-1 set: channel c (1..16) passes
    std::string list;            // as the user gave it; empty: no filter

    bool active() const { return !list.empty(); }
    bool passes(uint32_t word) const {
        return (word & 0xF0) == 0xF0 || (channels >> (word & 0x0F) & 1) != 0;
    }
};

// "1-9,11-16": channels and runs of channels 1 to 16, comma-separated.
yptool::Expected<ChannelFilter> parseChannelList(const std::string& text);

// "A" or "A-B", each of one to three digits, and nothing else, as --channels and --octaves take them.
// Read by hand: a failed allocation inside std::regex can come out as a regex error.
struct NumberRun {
    int first = 0, last = 0;
    bool isRun = false;  // "A-B"; otherwise last == first
};
std::optional<NumberRun> readNumberRun(std::string_view text);

// Removes from the schedule every message the filter stops; returns how many it stopped.
uint64_t applyChannelFilter(const ChannelFilter& filter, Schedule& schedule);

}  // namespace yppreview
