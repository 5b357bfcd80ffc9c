/*
 * Counts note-ons by the Octave choice whose twelve notes hold them, and turns the counts into
 * advice. Note numbers are pulled from the schedule by channel, flattened into one list, and
 * tallied into a single summary that the text functions read. The same tally serves the whole song
 * and the song without its drums, so both pieces of advice are worded by the same code.
 */
#include "tools/preview/analysis/octave_advice.h"

#include <algorithm>

#include "tools/preview/outputs/note_names.h"

namespace yppreview {

// The range is clamped to 0..11, and a reversed one sums to 0. adviceLines relies on this when
// `first` is 0 and it asks for the choices 0 to -1.
uint64_t OctaveAdvice::litBy(int first, int last) const {
    uint64_t lit = 0;
    for (int c = std::max(first, 0); c <= std::min(last, 11); ++c) lit += byChoice[size_t(c)];
    return lit;
}

OctaveAdvice adviseOctaves(std::span<const int> notes) {
    OctaveAdvice advice;
    for (const int note : notes) {
        // The first note sets both extremes, so the count must be raised only after both have been
        // updated.
        advice.lowest = advice.noteOns == 0 ? note : std::min(advice.lowest, note);
        advice.highest = advice.noteOns == 0 ? note : std::max(advice.highest, note);
        ++advice.noteOns;
        // The module matches a note against its window whole, so choice 11 holds notes 132 to 143.
        if (note >= 0 && note < 12 * 12)
            ++advice.byChoice[size_t(note / 12)];
        else
            ++advice.outside;
    }
    for (int c = 0; c < 12; ++c) {
        if (advice.byChoice[size_t(c)] == 0) continue;
        // The strict comparison keeps the lowest choice on a tie: with 5 notes each in choices 3
        // and 6, `most` stays 3.
        if (advice.most < 0 || advice.byChoice[size_t(c)] > advice.byChoice[size_t(advice.most)]) advice.most = c;
        // The run spans from the first choice with notes to the last, gaps included: notes in
        // choices 3 and 5 alone give 3-5.
        if (advice.runFirst < 0) advice.runFirst = c;
        advice.runLast = c;
    }
    return advice;
}

uint64_t SongNotes::count() const {
    uint64_t total = 0;
    for (const std::vector<int>& notes : byChannel) total += notes.size();
    return total;
}

// The result is grouped by channel, not by time, which suits adviseOctaves because its tally does
// not depend on order.
std::vector<int> SongNotes::without(int channel) const {
    std::vector<int> notes;
    for (int c = 0; c < 16; ++c)
        if (c + 1 != channel) notes.insert(notes.end(), byChannel[size_t(c)].begin(), byChannel[size_t(c)].end());
    return notes;
}

// Channels are numbered from 1 here, so 0 matches none of them and nothing is left out.
std::vector<int> SongNotes::all() const { return without(0); }

SongNotes songNotes(const Schedule& schedule) {
    // The status byte sits lowest in the word, then the note, then the velocity. A note-on of
    // velocity 0 acts as a note-off and is not counted.
    SongNotes notes;
    for (const TimedMessage& m : schedule.messages)
        if ((m.word & 0xF0) == 0x90 && (m.word >> 16 & 0x7F) != 0)
            notes.byChannel[m.word & 0x0F].push_back(int(m.word >> 8 & 0x7F));
    return notes;
}

namespace {

// "all 4 note-ons" or "the one note-on": the whole song.
std::string allOf(uint64_t noteOns) { return ofThe(noteOns, noteOns, "note-on", "note-ons"); }

// What to play, after "advice: ".
std::string advise(const OctaveAdvice& advice) {
    if (advice.noteOns == 0) return "no Octave choice lights anything in this file";
    // There are note-ons here, but they all fall outside the twelve choices.
    if (advice.most < 0)
        return "no Octave choice lights " + (advice.noteOns == 1 ? allOf(1) : "any of the " + std::to_string(advice.noteOns) + " note-ons");
    const uint64_t most = advice.byChoice[size_t(advice.most)];
    const std::string best = "--octave " + std::to_string(advice.most);
    if (most == advice.noteOns) return best + " lights " + allOf(advice.noteOns);
    const std::string share = std::to_string(most) + " of " + std::to_string(advice.noteOns) + " note-ons";
    // One choice holds every note that can light, yet not all note-ons, so naming a range would
    // add nothing.
    if (advice.runFirst == advice.runLast) return best + " lights the most (" + share + ") and all that can light";
    return best + " lights the most (" + share + "); --octaves " + std::to_string(advice.runFirst) + "-" +
           std::to_string(advice.runLast) + " lights all that can light";
}

// "(2 below note 36, 1 above note 47)": where the note-ons outside the windows first..last lie, leaving
// out a side where no MIDI note can be.
std::string outsideSides(uint64_t below, uint64_t above, int first, int last) {
    const NoteSpan notes = windowNotes(first, last);
    auto side = [](uint64_t count, const char* where, int note) {
        return (count == 0 ? std::string("none") : std::to_string(count)) + " " + where + " note " + std::to_string(note);
    };
    std::vector<std::string> sides;
    // Windows that start at choice 0 have no notes beneath them, so that side is left out.
    if (first > 0) sides.push_back(side(below, "below", 12 * first));
    // The upper side is dropped when the windows reach the highest note, or when their note range
    // is empty.
    if (!notes.empty() && notes.high < kHighestNote) sides.push_back(side(above, "above", notes.high));
    if (sides.empty()) return "";
    return " (" + sides.front() + (sides.size() > 1 ? ", " + sides.back() : "") + ")";
}

}  // namespace

std::vector<std::string> adviceLines(const OctaveAdvice& advice, int first, int last, uint64_t drums,
                                     const OctaveAdvice& withoutDrums) {
    std::vector<std::string> lines;
    if (advice.noteOns > 0) {
        std::string table = "note-ons in each Octave window:";
        for (int c = 0; c < 12; ++c) table += " " + std::to_string(c) + ":" + std::to_string(advice.byChoice[size_t(c)]);
        lines.push_back(table);
        const uint64_t below = advice.litBy(0, first - 1);
        // Taken as a remainder, so note-ons that no choice lights are counted here too. With 10
        // note-ons, 2 below the windows and 7 inside, 10 - 9 leaves 1 above.
        const uint64_t above = advice.noteOns - advice.litBy(0, last);
        const uint64_t outside = below + above;
        lines.push_back("outside " + octavesName(first, last) + ": " + ofThe(outside, advice.noteOns, "note-on", "note-ons") +
                        (outside > 0 ? outsideSides(below, above, first, last) : ""));
    }
    if (drums > 0)
        lines.push_back("drums: " + ofThe(drums, advice.noteOns, "note-on", "note-ons") + (drums == 1 ? " is" : " are") +
                        " on channel 10 (General MIDI drums, which light keys too); without them: " + advise(withoutDrums) +
                        " (--channels 1-9,11-16 leaves them out)");
    // Added last and in every case, so a song without note-ons still gets an advice line.
    lines.push_back("advice: " + advise(advice));
    return lines;
}

std::string advisedWindows(const OctaveAdvice& advice) {
    // runFirst is still -1 when no choice lights a note. A single choice prints as a range of
    // itself, such as 4-4.
    if (advice.runFirst < 0) return "none";
    return std::to_string(advice.runFirst) + "-" + std::to_string(advice.runLast);
}

}  // namespace yppreview
