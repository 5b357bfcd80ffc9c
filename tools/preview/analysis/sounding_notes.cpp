/*
 * Turns a stream of MIDI messages into notes with a start and an end. Each channel and note number
 * has a queue of the notes still sounding; note-ons join at the back and note-offs take from the
 * front.
 */
#include "tools/preview/analysis/sounding_notes.h"

#include <algorithm>
#include <array>
#include <vector>

namespace yppreview {

std::vector<SoundingNote> soundingNotes(const std::vector<TimedMessage>& messages, int64_t end) {
    std::vector<SoundingNote> notes;
    // Indices stay valid when `notes` grows, where pointers into it would not.
    std::array<std::array<std::vector<size_t>, 128>, 16> sounding;  // indices into notes, earliest first
    auto finishEarliest = [&](int channel, int note, int64_t clock) {
        std::vector<size_t>& queue = sounding[size_t(channel)][size_t(note)];
        // A note-off with nothing sounding is ignored.
        if (queue.empty()) return;
        notes[queue.front()].off = clock;
        queue.erase(queue.begin());
    };
    auto finishAll = [&](int channel, int64_t clock) {
        for (std::vector<size_t>& queue : sounding[size_t(channel)]) {
            for (const size_t index : queue) notes[index].off = clock;
            queue.clear();
        }
    };
    for (const TimedMessage& m : messages) {
        const int status = int(m.word & 0xF0), channel = int(m.word & 0x0F);
        const int data1 = int((m.word >> 8) & 0x7F), data2 = int((m.word >> 16) & 0x7F);
        if (status == 0x80 || (status == 0x90 && data2 == 0)) {
            finishEarliest(channel, data1, m.clock);
        } else if (status == 0x90) {
            sounding[size_t(channel)][size_t(data1)].push_back(notes.size());
            // The end of play is the default, so a note that is never released needs no later
            // step.
            notes.push_back({m.clock, end, uint8_t(channel), uint8_t(data1), uint8_t(data2)});
        } else if (status == 0xB0 && (data1 == 123 || data1 == 120)) {
            finishAll(channel, m.clock);
        }
    }
    // The messages come in clock order; keep it so, and same-clock notes as the file had them.
    std::stable_sort(notes.begin(), notes.end(), [](const SoundingNote& a, const SoundingNote& b) { return a.on < b.on; });
    // A note that starts after `end` gets zero length instead of a negative one; darkSpans skips
    // such notes.
    for (SoundingNote& note : notes) note.off = std::max(note.off, note.on);
    return notes;
}

}  // namespace yppreview
