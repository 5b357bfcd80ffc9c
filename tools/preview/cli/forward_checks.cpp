/*
 * Puts the results of the forward checks into report lines, for one plug-in instance or for
 * several in a chain. checkLines gathers the failures, worded through hopLine, and writes a
 * passing line only when there are none.
 */
#include "tools/preview/cli/forward_checks.h"

#include "tools/preview/outputs/note_names.h"

namespace yppreview {

// i must be a valid instance index. The last instance has no successor, so its hop is named as
// leading to the chain's MIDI Out; a lone instance gets its bare summary.
std::string hopLine(const PlayResult& played, size_t i) {
    const ForwardCheck& forwards = played.instances[i].forwards;
    if (played.instances.size() == 1) return forwards.summary();
    auto window = [&](size_t at) { return octavesName(played.instances[at].octave, played.instances[at].octave); };
    const std::string to = i + 1 < played.instances.size() ? window(i + 1) : "the chain's MIDI Out";
    return "hop " + std::to_string(i + 1) + " (" + window(i) + " to " + to + "): " + forwards.summary();
}

std::vector<std::string> checkLines(const PlayResult& played) {
    const bool chained = played.instances.size() > 1;
    std::vector<std::string> failed;
    for (size_t i = 0; i < played.instances.size(); ++i)
        if (!played.instances[i].forwards.allMatched()) failed.push_back("forward check failed: " + hopLine(played, i));
    if (chained && !played.chainEnd.allMatched()) failed.push_back("forward check failed: " + played.chainEnd.summary());
    // With no instances the list comes back empty, with neither a pass nor a failure, and front()
    // below is never called on an empty vector.
    if (!failed.empty() || played.instances.empty()) return failed;
    // The count in the passing line comes from the first instance alone, even for a chain.
    const uint64_t count = played.instances.front().forwards.deliveredCount();
    const std::string given = std::to_string(count) + (count == 1 ? " message" : " messages");
    if (chained)
        return {"forward checks: passed: each of the " + std::to_string(played.instances.size()) + " instances forwarded the " +
                given + " it was given once each, unchanged, at their clock, and they left the chain's MIDI Out in order"};
    return {"forward check: passed: the plug-in forwarded the " + given + " it was given once each, unchanged, at their clock"};
}

}  // namespace yppreview
