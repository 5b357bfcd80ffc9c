/*
 * Turns the user's channel list into a 16-bit mask and strips a schedule of the messages that mask
 * stops. Parsing splits the text at commas, reads each part as a number or run, and checks the
 * range before setting bits; the first bad part ends it with a one-line failure. The filtering
 * then happens in place, before a Chain is built on the schedule, since Chain keeps a reference to
 * the messages and takes its end from them.
 */
#include "tools/preview/player/channel_filter.h"

#include <algorithm>

namespace yppreview {
namespace {

// One to three digits at `at`, which moves past them; nothing when there is no digit there.
std::optional<int> readNumber(std::string_view text, size_t& at) {
    int value = 0;
    const size_t start = at;
    // Stopping at three digits keeps the value at 999 or less, so it cannot overflow.
    for (; at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9'; ++at) value = 10 * value + (text[at] - '0');
    if (at == start) return std::nullopt;
    return value;
}

}  // namespace

std::optional<NumberRun> readNumberRun(std::string_view text) {
    size_t at = 0;
    const std::optional<int> first = readNumber(text, at);
    if (!first) return std::nullopt;
    NumberRun run{*first, *first, false};
    if (at < text.size() && text[at] == '-') {
        ++at;
        const std::optional<int> last = readNumber(text, at);
        if (!last) return std::nullopt;
        run.last = *last;
        run.isRun = true;
    }
    // Leftover text fails the whole part: "1234" reads as 123 and leaves the 4.
    if (at != text.size()) return std::nullopt;
    return run;
}

yptool::Expected<ChannelFilter> parseChannelList(const std::string& text) {
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');  // every problem on one line
    const std::string quoted = "--channels \"" + shown + "\"";
    if (text.empty() || shown != text)
        return yptool::Failure{quoted + " is not a list of channels: give channels 1 to 16 and runs of them, such as 1-9,11-16"};
    uint16_t channels = 0;
    size_t from = 0;
    for (;;) {
        // Without another comma the part runs to the end of the text. After a trailing comma, as
        // in "1,", the last part is empty and gets refused.
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = text.substr(from, comma - from);
        const std::optional<NumberRun> run = readNumberRun(part);
        if (!run)
            return yptool::Failure{quoted + ": \"" + part + "\" is neither a channel nor a run A-B: give channels 1 to 16 and runs of "
                                   "them, such as 1-9,11-16"};
        const int first = run->first, last = run->last;
        for (int channel : {first, last})
            if (channel < 1 || channel > 16)
                return yptool::Failure{quoted + ": channel " + std::to_string(channel) + " is out of range: MIDI has channels 1 to 16"};
        if (first > last)
            return yptool::Failure{quoted + ": in " + part + " the first channel is above the last: give the lower one first, as " +
                                   std::to_string(last) + "-" + std::to_string(first)};
        // Channel 1 is bit 0, so "1-3,3" gives 7; repeats and overlaps do no harm.
        for (int channel = first; channel <= last; ++channel) channels |= uint16_t(1u << (channel - 1));
        if (comma == text.size()) break;
        from = comma + 1;
    }
    return ChannelFilter{channels, text};
}

uint64_t applyChannelFilter(const ChannelFilter& filter, Schedule& schedule) {
    const size_t before = schedule.messages.size();
    // The remaining messages keep their clock order, which delivery relies on; endClock stays as
    // it was.
    std::erase_if(schedule.messages, [&](const TimedMessage& m) { return !filter.passes(m.word); });
    return before - schedule.messages.size();
}

}  // namespace yppreview
