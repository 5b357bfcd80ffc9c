/*
 * Turns a stream of MIDI messages into notes with a start and an end in one pass, using a table
 * that remembers, for each channel and note number, which entry is still open.
 */
#include "tools/preview/analysis/sounding_notes.h"

#include <algorithm>
#include <array>

namespace yppreview {

std::vector<SoundingNote> soundingNotes(const std::vector<TimedMessage>& messages, int64_t end) {
    std::vector<SoundingNote> notes;
    std::array<std::array<int64_t, 128>, 16> sounding;  // index into notes, or -1
    for (auto& channel : sounding) channel.fill(-1);
    // Closing a note that isn't open does nothing, so stray note-offs are harmless and the
    // all-notes loop can call this for all 128 numbers.
    auto finish = [&](int channel, int note, int64_t clock) {
        int64_t& index = sounding[size_t(channel)][size_t(note)];
        if (index >= 0) notes[size_t(index)].off = clock;
        index = -1;
    };
    for (const TimedMessage& m : messages) {
        const int status = int(m.word & 0xF0), channel = int(m.word & 0x0F);
        const int data1 = int((m.word >> 8) & 0x7F), data2 = int((m.word >> 16) & 0x7F);
        if (status == 0x80 || (status == 0x90 && data2 == 0)) {
            finish(channel, data1, m.clock);
        } else if (status == 0x90) {
            // The earlier note must be closed before its table slot is overwritten, or it would
            // keep end as its off time. Note-ons at 100 and 150 with a note-off at 200 give 100 to
            // 150 and 150 to 200.
            finish(channel, data1, m.clock);
            sounding[size_t(channel)][size_t(data1)] = int64_t(notes.size());
            notes.push_back({m.clock, end, uint8_t(channel), uint8_t(data1), uint8_t(data2)});
        } else if (status == 0xB0 && (data1 == 123 || data1 == 120)) {
            for (int note = 0; note < 128; ++note) finish(channel, note, m.clock);
        }
    }
    // The messages come in clock order; keep it so, and same-clock notes as the file had them.
    std::stable_sort(notes.begin(), notes.end(), [](const SoundingNote& a, const SoundingNote& b) { return a.on < b.on; });
    // A note that starts after end and is never closed would otherwise stop before it starts; it
    // gets zero length instead.
    for (SoundingNote& note : notes) note.off = std::max(note.off, note.on);
    return notes;
}

}  // namespace yppreview
