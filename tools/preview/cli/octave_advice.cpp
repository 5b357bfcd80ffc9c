/*
 * Tallies note numbers into twelve windows of twelve notes and words the tally as report lines
 * ending in a recommendation. adviseOctaves does all the counting in one pass over the notes and
 * one over the windows; adviceLines only formats its result, comparing it with the windows the run
 * used.
 */
#include "tools/preview/cli/octave_advice.h"

#include <algorithm>

#include "tools/preview/outputs/note_names.h"

namespace yppreview {

uint64_t OctaveAdvice::litBy(int first, int last) const {
    uint64_t lit = 0;
    // Bounds beyond 0 to 11 are cut back instead of read, so a caller may pass a wider range and
    // get the sum of the choices that exist.
    for (int c = std::max(first, 0); c <= std::min(last, 11); ++c) lit += byChoice[size_t(c)];
    return lit;
}

OctaveAdvice adviseOctaves(std::span<const int> notes) {
    OctaveAdvice advice;
    for (const int note : notes) {
        // While noteOns is still 0 the note itself becomes the bound; a lowest left at 0 would win
        // against every positive note.
        advice.lowest = advice.noteOns == 0 ? note : std::min(advice.lowest, note);
        advice.highest = advice.noteOns == 0 ? note : std::max(advice.highest, note);
        ++advice.noteOns;
        // The module matches a note against its window whole, so choice 11 holds notes 132 to 143.
        if (note >= 0 && note < 12 * 12)
            ++advice.byChoice[size_t(note / 12)];
        else
            ++advice.outside;
    }
    // Going upwards makes the first non-empty choice runFirst and the last one runLast. With
    // counts of 4 at choice 3, 4 at choice 5 and 1 at choice 7, most stays 3, as an equal count
    // doesn't replace it, and the run is 3 to 7, empty choices included.
    for (int c = 0; c < 12; ++c) {
        if (advice.byChoice[size_t(c)] == 0) continue;
        if (advice.most < 0 || advice.byChoice[size_t(c)] > advice.byChoice[size_t(advice.most)]) advice.most = c;
        if (advice.runFirst < 0) advice.runFirst = c;
        advice.runLast = c;
    }
    return advice;
}

std::vector<std::string> adviceLines(const OctaveAdvice& advice, int first, int last) {
    const std::string of = std::to_string(advice.noteOns) + " note-ons";
    std::vector<std::string> lines;
    // Without notes, lowest and highest hold only their initial 0, so this case returns before
    // they are printed as if they were played.
    if (advice.noteOns == 0) {
        lines.push_back("notes played: none (the file has no note-on)");
        lines.push_back("advice: no Octave choice lights anything in this file");
        return lines;
    }
    lines.push_back("notes played: " + of + ", lowest " + std::to_string(advice.lowest) + " (" +
                    noteName(advice.lowest) + "), highest " + std::to_string(advice.highest) + " (" +
                    noteName(advice.highest) + ")");
    std::string table = "note-ons per Octave choice:";
    for (int c = 0; c < 12; ++c) table += " " + std::to_string(c) + ":" + std::to_string(advice.byChoice[size_t(c)]);
    lines.push_back(table);
    const std::string played = first == last ? "Octave " + std::to_string(first)
                                             : "Octaves " + std::to_string(first) + "-" + std::to_string(last);
    // The second number includes the first, since litBy never counts a note that no choice holds.
    // With 10 note-ons, 1 outside every window and 6 lit by the run's own, the line gives 1 and 4.
    lines.push_back("outside every window: " + std::to_string(advice.outside) + " (a MIDI file's notes end at 127); outside " +
                    played + ": " + std::to_string(advice.noteOns - advice.litBy(first, last)));
    // Reached when every note lies outside the twelve windows. Returning here keeps the -1 in most
    // from being used as an index.
    if (advice.most < 0) {
        lines.push_back("advice: no Octave choice lights any of the " + of);
        return lines;
    }
    const uint64_t most = advice.byChoice[size_t(advice.most)];
    const std::string best = "--octave " + std::to_string(advice.most);
    // The cases go from narrowest to widest. One choice may light everything; or it lights all
    // that can be lit while some notes lie outside every window; or the notes spread over several
    // choices and a range is offered as well. With 9 of 10 notes at choice 4 and the last outside,
    // the middle case applies.
    if (most == advice.noteOns)
        lines.push_back("advice: " + best + " lights all " + of);
    else if (advice.runFirst == advice.runLast)
        lines.push_back("advice: " + best + " lights the most (" + std::to_string(most) + " of " + of +
                        ") and all that can light");
    else
        lines.push_back("advice: " + best + " lights the most (" + std::to_string(most) + " of " + of + "); --octaves " +
                        std::to_string(advice.runFirst) + "-" + std::to_string(advice.runLast) +
                        " lights all that can light");
    return lines;
}

}  // namespace yppreview
