#include "tools/midi/midi_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <new>
#include <utility>

namespace ypmidi {
namespace {

// Larger files are refused before reading: no MIDI file the preview plays comes near this.
constexpr uint64_t maxFileBytes = 64u << 20;

// What to do about a file that is damaged beyond reading.
constexpr const char* againHint = "; save or download it again";

std::string hexByte(uint8_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[value >> 4] + digits[value & 0x0F];
}

std::string counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The caller must have checked that `count` bytes are there, and `count` may be at most 4. The
// bytes 01 E0 give 480.
uint32_t bigEndian(const uint8_t* p, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | p[i];
    return value;
}

uint32_t littleEndian32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool hasId(std::span<const uint8_t> bytes, size_t at, const char* id) {
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, id, 4) == 0;
}

// A chunk id as it can be printed: its four characters, or its bytes in hex when they are not text.
std::string printableId(std::span<const uint8_t> bytes, size_t at) {
    std::string id;
    for (size_t i = at; i < at + 4 && i < bytes.size(); ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
            id.clear();
            for (size_t j = at; j < at + 4 && j < bytes.size(); ++j) id += (id.empty() ? "" : " ") + hexByte(bytes[j]);
            return id;
        }
        id += char(bytes[i]);
    }
    return id;
}

std::string cutAt(uint64_t at) { return "cut short at byte " + std::to_string(at); }

// How a track chunk's events ended.
enum class TrackEnd { whole, cut, damaged };

// Reads the events of one MTrk chunk, bytes [begin, end) of the file, appending them to `out`. When the
// file ends inside the chunk (`cutByEnd`), an event that runs past `end` is where the file was cut: the
// events before it are kept.
class TrackParser {
public:
    TrackParser(std::span<const uint8_t> file, size_t begin, size_t end, uint16_t track, bool cutByEnd)
        : file(file), pos(begin), end(end), track(track), cutByEnd(cutByEnd) {}

    TrackEnd parse(std::vector<Event>& out) {
        int64_t tick = 0;
        uint8_t running = 0;  // 0: no running status
        while (pos < end) {
            const size_t eventPos = pos;
            uint32_t delta = 0;
            if (!readVlq(delta)) return ended();
            tick += delta;
            if (pos >= end) return endsInside(eventPos, "the track ends after a delta time, before its event");

            Event event;
            event.tick = tick;
            event.track = track;
            const size_t statusPos = pos;
            uint8_t status = file[pos];
            if (status & 0x80) {
                ++pos;
            } else if (running == 0) {
                return damaged(pos, "a data byte (" + hexByte(status) + ") where an event should begin, with no running status to continue");
            } else {
                status = running;
            }
            event.status = status;

            if (status == 0xFF) {
                running = 0;
                if (pos >= end) return endsInside(statusPos, "the track ends inside a meta event");
                event.kind = EventKind::meta;
                event.metaType = file[pos++];
                if (!readPayload("a meta event", event.payload)) return ended();
                const bool endOfTrack = event.metaType == 0x2F;
                out.push_back(std::move(event));
                if (endOfTrack) return TrackEnd::whole;
            } else if (status == 0xF0 || status == 0xF7) {
                running = 0;
                event.kind = EventKind::sysex;
                if (!readPayload("a sysex message", event.payload)) return ended();
                out.push_back(std::move(event));
            } else if (status >= 0xF0) {
                return damaged(statusPos, "a system message (" + hexByte(status) + "), which a MIDI file cannot hold");
            } else {
                running = status;
                const int count = channelDataBytes(status);
                if (end - pos < size_t(count)) return endsInside(statusPos, "the track ends inside a channel message");
                for (int i = 0; i < count; ++i) {
                    const uint8_t data = file[pos + i];
                    if (data & 0x80)
                        return damaged(pos + i, "a channel message whose data byte (" + hexByte(data) + ") has its top bit set");
                }
                event.data1 = file[pos];
                event.data2 = count == 2 ? file[pos + 1] : 0;
                pos += count;
                out.push_back(std::move(event));
            }
        }
        return TrackEnd::whole;
    }

    const std::string& error() const { return problem; }

private:
    TrackEnd damaged(size_t at, const std::string& what) {
        problem = "damaged at byte " + std::to_string(at) + ", in track " + std::to_string(track + 1) + ": " + what + againHint;
        return TrackEnd::damaged;
    }
    // An event that runs past the chunk's end: the cut, where the file ends there; damage otherwise.
    TrackEnd endsInside(size_t at, const std::string& what) { return cutByEnd ? TrackEnd::cut : damaged(at, what); }
    TrackEnd ended() { return cutByEnd && problem.empty() ? TrackEnd::cut : TrackEnd::damaged; }

    bool readVlq(uint32_t& value) {
        const size_t start = pos;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) {
                endsInside(start, "the track ends inside a number (a variable-length quantity)");
                return false;
            }
            const uint8_t byte = file[pos++];
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) return true;
        }
        damaged(start, "a number (a variable-length quantity) longer than 4 bytes");
        return false;
    }

    bool readPayload(const char* what, std::vector<uint8_t>& payload) {
        const size_t lengthPos = pos;
        uint32_t length = 0;
        if (!readVlq(length)) return false;
        if (length > end - pos) {
            endsInside(lengthPos, std::string(what) + " of " + counted(length, "byte", "bytes") +
                                      " runs past the end of the track (" +
                                      counted(end - pos, "byte is", "bytes are") + " left)");
            return false;
        }
        payload.assign(file.begin() + pos, file.begin() + pos + length);
        pos += length;
        return true;
    }

    std::span<const uint8_t> file;
    size_t pos;
    size_t end;
    uint16_t track;
    bool cutByEnd;
    std::string problem;
};

std::string damagedHeader(const std::string& what) { return "damaged: its header " + what + againHint; }

// Checks the MThd chunk at `begin` and fills the header fields. Returns the error or an empty string;
// on success `pos` is the offset of the first chunk after the header.
std::string parseHeader(std::span<const uint8_t> bytes, size_t begin, MidiFile& midi, size_t& pos) {
    const size_t size = bytes.size() - begin;
    if (size < 14) return cutAt(bytes.size()) + ", inside its MIDI header: there is no song in it" + againHint;
    const uint32_t length = bigEndian(bytes.data() + begin + 4, 4);
    if (length < 6)
        return damagedHeader("is " + counted(length, "byte", "bytes") + " long, shorter than the 6 bytes a MIDI header holds");
    if (length > size - 8) return cutAt(bytes.size()) + ", inside its MIDI header: there is no song in it" + againHint;
    const uint8_t* h = bytes.data() + begin + 8;
    midi.format = uint16_t(bigEndian(h, 2));
    midi.tracksDeclared = uint16_t(bigEndian(h + 2, 2));
    const uint16_t division = uint16_t(bigEndian(h + 4, 2));
    pos = begin + 8 + size_t(length);

    if (midi.format == 2)
        return "a format 2 MIDI file (independent patterns), which plays as no single song: save it as format 0 or 1";
    if (midi.format > 2) return damagedHeader("gives MIDI format " + std::to_string(midi.format) + ", where there are only formats 0, 1 and 2");
    if (midi.tracksDeclared == 0) return damagedHeader("says the file holds no tracks");
    if (division & 0x8000) {
        // The high byte is the negated frame rate, the low byte the ticks per frame.
        const int rate = -int(int8_t(division >> 8));
        if (rate != 24 && rate != 25 && rate != 29 && rate != 30)
            return damagedHeader("gives " + std::to_string(rate) + " frames per second, where MIDI files use 24, 25, 29.97 or 30");
        if ((division & 0xFF) == 0) return damagedHeader("gives 0 ticks per frame");
        midi.division.smpteFormat = uint8_t(rate);
        midi.division.ticksPerFrame = uint8_t(division & 0xFF);
    } else {
        if (division == 0) return damagedHeader("gives 0 ticks per quarter note");
        midi.division.ticksPerQuarter = division;
    }
    return {};
}

// "after track 2" or "before its first track"
std::string afterTracks(uint16_t tracks) { return tracks == 0 ? "before its first track" : "after track " + std::to_string(tracks); }

// Walks the chunks in [pos, end) after the header and parses the declared number of MTrk chunks. A
// chunk that runs past `end` is where the file was cut.
std::string parseTracks(std::span<const uint8_t> bytes, size_t pos, size_t end, MidiFile& midi) {
    const std::string ofDeclared = " of " + std::to_string(midi.tracksDeclared);
    while (midi.tracksRead < midi.tracksDeclared) {
        if (pos >= end) {
            midi.cut = Cut{end, cutAt(end) + ", " + (midi.tracksRead == 0 ? afterTracks(0) : "after track " + std::to_string(midi.tracksRead) + " of the " +
                                        std::to_string(midi.tracksDeclared) + " its header declares")};
            break;
        }
        const size_t remain = end - pos;
        if (remain < 8) {
            midi.cut = Cut{end, cutAt(end) + ", inside the header of the chunk " + afterTracks(midi.tracksRead)};
            break;
        }
        const bool isTrack = hasId(bytes, pos, "MTrk");
        const uint32_t length = bigEndian(bytes.data() + pos + 4, 4);
        const size_t begin = pos + 8;
        const bool cutHere = length > remain - 8;
        pos = cutHere ? end : begin + length;
        if (!isTrack) {
            ++midi.unknownChunksSkipped;
            if (!cutHere) continue;
            midi.cut = Cut{end, cutAt(end) + ", inside a chunk of another kind " + afterTracks(midi.tracksRead)};
            break;
        }
        TrackParser track(bytes, begin, pos, midi.tracksRead, cutHere);
        if (track.parse(midi.events) == TrackEnd::damaged) return track.error();
        ++midi.tracksRead;
        if (cutHere) {
            midi.cut = Cut{end, cutAt(end) + ", in track " + std::to_string(midi.tracksRead) + ofDeclared + " (" +
                                    std::to_string(end - begin) + " of its " + counted(length, "byte", "bytes") + " are there)"};
            break;
        }
    }
    // The loop ends with every declared track read or at a cut: without a track, before the first.
    if (midi.tracksRead == 0) return cutAt(end) + ", before its first track: there is no song in it" + againHint;
    return {};
}

// The bytes of the MIDI file in a RIFF (RMID) file: [begin, end) of its data chunk, `end` where the
// file ends if it is cut short. Returns the error or an empty string.
std::string findRiffData(std::span<const uint8_t> bytes, size_t& begin, size_t& end) {
    if (bytes.size() < 12) return cutAt(bytes.size()) + ", inside its RIFF header: there is no song in it" + againHint;
    if (!hasId(bytes, 8, "RMID"))
        return "a RIFF file of type " + printableId(bytes, 8) + ", not a MIDI file (RIFF MIDI files are of type RMID)";
    // 64-bit offsets: a chunk's length near 4 GiB must not wrap a 32-bit offset back into the file.
    const uint64_t riffEnd = std::min<uint64_t>(bytes.size(), 8 + uint64_t(littleEndian32(bytes.data() + 4)));
    for (uint64_t pos = 12; pos + 8 <= riffEnd;) {
        const uint64_t length = littleEndian32(bytes.data() + pos + 4);
        if (hasId(bytes, size_t(pos), "data")) {
            begin = size_t(pos + 8);
            end = size_t(std::min<uint64_t>(bytes.size(), begin + length));
            return {};
        }
        pos += 8 + length + (length & 1);  // chunks start at even offsets
    }
    return "a RIFF MIDI file (.rmi) without its MIDI data (no data chunk)" + std::string(againHint);
}

// Reads the MIDI file held in bytes [begin, end).
std::string parseSmf(std::span<const uint8_t> bytes, size_t begin, size_t end, MidiFile& midi) {
    if (!hasId(bytes, begin, "MThd"))
        return midi.riff ? "a RIFF MIDI file (.rmi) whose data is no MIDI file (it does not begin with MThd)" + std::string(againHint)
                         : "not a MIDI file (a Standard MIDI File begins with MThd, a RIFF MIDI file with RIFF): "
                           "save the song as a Standard MIDI File (.mid)";
    size_t pos = 0;
    const std::span<const uint8_t> held = bytes.first(end);
    if (std::string error = parseHeader(held, begin, midi, pos); !error.empty()) return error;
    return parseTracks(held, pos, end, midi);
}

void buildTimeline(MidiFile& midi) {
    // Each track's events are in tick order and the tracks were appended in order, so a stable sort
    // by tick is the merge that keeps track order at equal ticks.
    std::stable_sort(midi.events.begin(), midi.events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });

    // Starts with one default entry, so there is a tempo in force before the first tempo event.
    midi.tempoMap.assign(1, TempoChange{});
    for (const Event& event : midi.events) {
        // A tempo event of the wrong length, or a tempo of 0, which would make time stand still,
        // leaves the earlier tempo in force.
        if (!event.isMeta(0x51) || event.payload.size() != 3) continue;
        const uint32_t tempo = bigEndian(event.payload.data(), 3);
        if (tempo == 0) continue;
        TempoChange& last = midi.tempoMap.back();
        if (last.tick == event.tick) {
            // At equal ticks the last event in track order wins. The start time stays right, since
            // it depends only on the tempos before this tick.
            last.microsPerQuarter = tempo;
        } else {
            // Worked out before the new entry is added, so the time up to here runs at the old
            // tempo. With 480 ticks per quarter note and 500000 microseconds, a change at tick
            // 7680 starts at 8 s.
            const double start = midi.secondsAt(event.tick);
            midi.tempoMap.push_back({event.tick, tempo, start});
        }
    }
    for (Event& event : midi.events) event.seconds = midi.secondsAt(event.tick);
    if (!midi.events.empty()) {
        // The list is sorted, so its last event has the highest tick. End-of-track events are in
        // it too, so silence before them counts towards the length.
        midi.lengthTicks = midi.events.back().tick;
        midi.lengthSeconds = midi.events.back().seconds;
    }
}

}  // namespace

double MidiFile::secondsAt(int64_t tick) const noexcept {
    // SMPTE ticks are fixed parts of a second, so the tempo map plays no part: at 25 frames of 40
    // ticks, 1000 ticks last 1 s.
    if (division.isSmpte()) return double(tick) / (division.framesPerSecond() * division.ticksPerFrame);
    if (tempoMap.empty() || division.ticksPerQuarter == 0) return 0.0;
    // Finds the first change after `tick`; the one before it is in force. A tick exactly on a
    // change belongs to that change.
    auto after = std::upper_bound(tempoMap.begin(), tempoMap.end(), tick,
                                  [](int64_t t, const TempoChange& change) { return t < change.tick; });
    const TempoChange& segment = after == tempoMap.begin() ? tempoMap.front() : *(after - 1);
    return segment.seconds +
           double(tick - segment.tick) * segment.microsPerQuarter / (1e6 * division.ticksPerQuarter);
}

yptool::Expected<MidiFile> readMidi(std::span<const uint8_t> bytes) noexcept {
    try {
        if (bytes.empty()) return yptool::Failure{"an empty file (0 bytes), not a MIDI file: save the song again as a Standard MIDI File (.mid)"};
        MidiFile midi;
        size_t begin = 0, end = bytes.size();
        std::string error;
        if (hasId(bytes, 0, "RIFF")) {
            midi.riff = true;
            error = findRiffData(bytes, begin, end);
        }
        if (error.empty()) error = parseSmf(bytes, begin, end, midi);
        if (!error.empty()) return yptool::Failure{std::move(error)};
        buildTimeline(midi);
        return midi;
    } catch (const std::bad_alloc&) {
        return yptool::Failure{"out of memory"};  // short enough to be made without memory
    } catch (const std::exception& e) {
        return yptool::Failure{e.what()};
    }
}

yptool::Expected<MidiFile> readMidiFile(const std::filesystem::path& path) noexcept {
    try {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return yptool::Failure{"cannot be opened for reading"};
        const std::streamoff size = in.tellg();
        if (size < 0) return yptool::Failure{"cannot be read"};
        if (uint64_t(size) > maxFileBytes)
            return yptool::Failure{"too large for a MIDI file: it is " + std::to_string(size) + " bytes, and the preview reads at most " +
                                   std::to_string(maxFileBytes) + " bytes (64 MiB)"};
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        in.seekg(0);
        if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return yptool::Failure{"cannot be read"};
        return readMidi(bytes);
    } catch (const std::bad_alloc&) {
        return yptool::Failure{"out of memory"};
    } catch (const std::exception& e) {
        return yptool::Failure{std::string("cannot be read: ") + e.what()};
    }
}

// Rounds to the nearest sample, halves away from zero: 22050.5 becomes 22051. NaN gives 0.
int64_t secondsToSamples(double seconds, double sampleRate) noexcept {
    const double samples = std::round(seconds * sampleRate);
    if (std::isnan(samples)) return 0;
    // 2^63 is exactly representable; anything at or past it (or below -2^63) saturates.
    constexpr double limit = 9223372036854775808.0;
    if (samples >= limit) return std::numeric_limits<int64_t>::max();
    // -2^63 itself fits in int64_t, so only values below it are clamped. Converting a double
    // outside the range would be undefined.
    if (samples < -limit) return std::numeric_limits<int64_t>::min();
    return int64_t(samples);
}

}  // namespace ypmidi
