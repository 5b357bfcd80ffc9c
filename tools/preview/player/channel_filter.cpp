/*
 * Turns a channel list into a bit mask and strikes the messages of the other channels from a
 * schedule. A bad list gives a failure that quotes it, not a partial filter.
 */
#include "tools/preview/player/channel_filter.h"

#include <algorithm>
#include <regex>

namespace yppreview {

yptool::Expected<ChannelFilter> parseChannelList(const std::string& text) {
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');  // every problem on one line
    const std::string quoted = "--channels \"" + shown + "\"";
    if (text.empty() || shown != text)
        return yptool::Failure{quoted + " is not a list of channels 1 to 16 (e.g. 1-9,11-16)"};
    uint16_t channels = 0;
    const std::regex item("([0-9]{1,3})(?:-([0-9]{1,3}))?");
    size_t from = 0;
    for (;;) {
        // Without a further comma the item runs to the end of the text. A trailing comma, as in
        // "1,", leaves an empty last item, which the pattern refuses.
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = text.substr(from, comma - from);
        std::smatch parts;
        if (!std::regex_match(part, parts, item))
            return yptool::Failure{quoted + ": \"" + part + "\" is neither a channel nor a run A-B (e.g. 1-9,11-16)"};
        // The pattern admits at most three digits, so stoi cannot overflow.
        const int first = std::stoi(parts[1]);
        const int last = parts[2].matched ? std::stoi(parts[2]) : first;
        for (int channel : {first, last})
            if (channel < 1 || channel > 16)
                return yptool::Failure{quoted + ": channel " + std::to_string(channel) + " is out of range (1 to 16)"};
        if (first > last) return yptool::Failure{quoted + ": in " + part + " the first channel is above the last"};
        // "1-3" sets bits 0 to 2, 0x0007. Repeated or overlapping runs set the same bits again and
        // do no harm.
        for (int channel = first; channel <= last; ++channel) channels |= uint16_t(1u << (channel - 1));
        if (comma == text.size()) break;
        from = comma + 1;
    }
    return ChannelFilter{channels, text};
}

uint64_t applyChannelFilter(const ChannelFilter& filter, Schedule& schedule) {
    const size_t before = schedule.messages.size();
    // The remaining messages keep their order, and endClock is not touched.
    std::erase_if(schedule.messages, [&](const TimedMessage& m) { return !filter.passes(m.word); });
    return before - schedule.messages.size();
}

}  // namespace yppreview
