// Standard MIDI File reader for the preview tool: parses a whole file held in memory into one
// time-ordered list of events with their times in seconds.
//
// What the reader accepts:
// - Formats 0 and 1. Format 2 (independent sequences) is refused: the preview plays one timeline.
// - A Standard MIDI File as it is, or wrapped in a RIFF file of form RMID (.rmi): the MIDI file is the
//   body of its "data" chunk; the other chunks of the wrapper are skipped.
// - An MThd chunk of 6 bytes or more (bytes past the first 6 are skipped); chunks of unknown type
//   are skipped wherever they stand.
// - The header's track count says how many MTrk chunks are read; anything after the last declared
//   track is ignored. A count of 0 is an error. Format 0 files declaring several tracks are read like
//   format 1.
// - A file cut short (it ends inside a chunk, or before the tracks its header declares) is read up to
//   the cut, as players play it: the events that are whole before the cut are kept, the one the cut
//   falls in is dropped, and `cut` says where the file ends. A file that ends inside its header, or
//   before its first track chunk has begun, has nothing to play and is an error.
// - A track may end without an end-of-track event (the chunk end closes it); bytes after its
//   end-of-track event are ignored.
// - Tempo changes in any track apply to all tracks. With SMPTE division the tempo events are still
//   listed in tempoMap but time follows the frame rate alone. A tempo event whose length is not 3, or
//   whose value is 0, is kept as a meta event but not used as a tempo.
//
// Any other damage is an error naming the byte offset into the file (and the track, counting from 1).
// Nothing in the public API throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/common/expected.h"

namespace ypmidi {

inline constexpr uint32_t defaultMicrosPerQuarter = 500000;  // 120 quarter notes per minute

// Number of data bytes after a channel status byte (0x80..0xEF): 1 for program change and channel
// pressure, 2 for the others.
constexpr int channelDataBytes(uint8_t status) noexcept {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The word the module takes as a short message: status in bits 0-7, first data byte in bits 8-15,
// second data byte in bits 16-23 (0 for one-data-byte messages), bits 24-31 zero.
constexpr uint32_t packShortMessage(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    return uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16;
}

enum class EventKind : uint8_t { channel, meta, sysex };

struct Event {
    int64_t tick = 0;       // absolute time in ticks
    double seconds = 0.0;   // absolute time through the tempo map (or the SMPTE rate)
    uint16_t track = 0;     // index of the MTrk chunk, from 0
    EventKind kind = EventKind::channel;
    uint8_t status = 0;     // channel: the status byte (also when running status left it out);
                            // meta: 0xFF; sysex: 0xF0 or 0xF7
    uint8_t data1 = 0;      // channel messages only
    uint8_t data2 = 0;      // channel messages with two data bytes only
    uint8_t metaType = 0;   // meta events only
    std::vector<uint8_t> payload;  // meta and sysex data after the length (sysex: including any F7)

    // Packed short message for channel events, 0 for meta and sysex events.
    uint32_t shortMessage() const noexcept {
        return kind == EventKind::channel ? packShortMessage(status, data1, data2) : 0;
    }
    uint8_t channel() const noexcept { return status & 0x0F; }
    bool isNoteOn() const noexcept {
        return kind == EventKind::channel && (status & 0xF0) == 0x90 && data2 != 0;
    }
    // Note off, or note on with velocity 0.
    bool isNoteOff() const noexcept {
        return kind == EventKind::channel &&
               ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0));
    }
    bool isMeta(uint8_t type) const noexcept { return kind == EventKind::meta && metaType == type; }
};

struct TempoChange {
    int64_t tick = 0;
    uint32_t microsPerQuarter = defaultMicrosPerQuarter;
    double seconds = 0.0;  // time at which this tempo starts
};

// The header's division word, decoded.
struct Division {
    uint16_t ticksPerQuarter = 0;  // metrical time; 0 when the file uses SMPTE time
    uint8_t smpteFormat = 0;       // 24, 25, 29 (29.97 frames per second) or 30; 0 for metrical
    uint8_t ticksPerFrame = 0;     // SMPTE time only

    bool isSmpte() const noexcept { return smpteFormat != 0; }
    double framesPerSecond() const noexcept {
        return smpteFormat == 29 ? 30000.0 / 1001.0 : double(smpteFormat);
    }
};

// Where a file cut short ends, and what of it was there.
struct Cut {
    uint64_t at = 0;    // byte offset of the end, into the file
    std::string where;  // "cut short at byte 30, in track 1 of 1 (8 of its 40 bytes are there)"
};

struct MidiFile {
    bool riff = false;  // read from the data chunk of a RIFF (RMID) file
    std::optional<Cut> cut;  // set when the file ends before what its header and chunks promise
    uint16_t format = 0;
    uint16_t tracksDeclared = 0;
    uint16_t tracksRead = 0;  // a track that a cut falls in counts as read
    uint32_t unknownChunksSkipped = 0;
    Division division;
    // All tracks merged by tick; events at the same tick keep track order, then their order in the
    // track. Every end-of-track event is included.
    std::vector<Event> events;
    // Ordered by tick, first entry at tick 0 (the default tempo unless the file sets one there).
    // Of several tempo events at one tick the last one in merged order holds.
    std::vector<TempoChange> tempoMap;
    int64_t lengthTicks = 0;     // tick of the last event, end-of-track included
    double lengthSeconds = 0.0;  // its time

    double secondsAt(int64_t tick) const noexcept;
};

// The file, or why not. The message does not name the file: the caller puts it in front.
yptool::Expected<MidiFile> readMidi(std::span<const uint8_t> bytes) noexcept;
yptool::Expected<MidiFile> readMidiFile(const std::filesystem::path& path) noexcept;

// Sample clock of a time at a sample rate, rounded to the nearest sample. Values past the int64
// range saturate; NaN gives 0.
int64_t secondsToSamples(double seconds, double sampleRate) noexcept;

}  // namespace ypmidi
