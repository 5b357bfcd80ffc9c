/*
 * Turns the forward checks of a finished play into sentences for the report. checkLines gathers
 * one failure line for each instance whose check did not match, then one for the chain's end; when
 * there are none, it words a single pass line from a message count. hopLine names one instance's
 * check and serves both these failure lines and the verbose report.
 */
#include "tools/preview/cli/forward_checks.h"

#include "tools/preview/outputs/note_names.h"

namespace yppreview {

std::string hopLine(const PlayResult& played, size_t i) {
    const ForwardCheck& forwards = played.instances[i].forwards;
    // A single instance has no neighbour to name, so its summary stands without a hop number.
    if (played.instances.size() == 1) return forwards.summary();
    auto window = [&](size_t at) { return octavesName(played.instances[at].octave, played.instances[at].octave); };
    // The last instance has no successor: in a chain of two, i = 0 names the window of instance 1
    // and i = 1 names the MIDI Out.
    const std::string to = i + 1 < played.instances.size() ? window(i + 1) : "the chain's MIDI Out";
    return "hop " + std::to_string(i + 1) + " (" + window(i) + " to " + to + "): " + forwards.summary();
}

std::vector<std::string> checkLines(const PlayResult& played) {
    const bool chained = played.instances.size() > 1;
    std::vector<std::string> failed;
    for (size_t i = 0; i < played.instances.size(); ++i)
        if (!played.instances[i].forwards.allMatched()) failed.push_back("forward check failed: " + hopLine(played, i));
    if (chained && !played.chainEnd.allMatched()) failed.push_back("forward check failed: " + played.chainEnd.summary());
    // An empty play returns here too, because front() below needs at least one instance.
    if (!failed.empty() || played.instances.empty()) return failed;
    // The first instance's count is worded as the count of every instance; this point is reached
    // only when all the checks matched.
    const uint64_t count = played.instances.front().forwards.deliveredCount();
    if (chained) {
        const std::string each = "each of the " + std::to_string(played.instances.size()) + " instances";
        if (count == 0) return {"forward checks: passed: no instance was given a message, and none sent one out"};
        if (count == 1)
            return {"forward checks: passed: " + each + " forwarded the one message it was given once, unchanged, at its clock, "
                    "and it left the chain's MIDI Out"};
        return {"forward checks: passed: " + each + " forwarded each of the " + std::to_string(count) +
                " messages it was given once, unchanged, at its clock, and they left the chain's MIDI Out in order"};
    }
    if (count == 0) return {"forward check: passed: the plug-in was given no message, and sent none out"};
    if (count == 1) return {"forward check: passed: the plug-in forwarded the one message it was given once, unchanged, at its clock"};
    return {"forward check: passed: the plug-in forwarded each of the " + std::to_string(count) +
            " messages it was given once, unchanged, at its clock"};
}

}  // namespace yppreview
