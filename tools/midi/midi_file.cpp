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

std::string hexByte(uint8_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[value >> 4] + digits[value & 0x0F];
}

std::string atByte(size_t offset) { return " at byte " + std::to_string(offset); }

uint32_t bigEndian(const uint8_t* p, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | p[i];
    return value;
}

// Reads the events of one MTrk chunk, bytes [begin, end) of the file, appending them to `out`.
// Returns an empty string or the error.
class TrackParser {
public:
    TrackParser(std::span<const uint8_t> file, size_t begin, size_t end, uint16_t track)
        : file(file), pos(begin), end(end), track(track) {}

    std::string parse(std::vector<Event>& out) {
        int64_t tick = 0;
        uint8_t running = 0;  // 0: no running status
        while (pos < end) {
            uint32_t delta = 0;
            if (!readVlq(delta)) return error;
            tick += delta;
            if (pos >= end) return "track " + trackName() + " ends after a delta time" + atByte(pos);

            Event event;
            event.tick = tick;
            event.track = track;
            const size_t statusPos = pos;
            uint8_t status = file[pos];
            if (status & 0x80) {
                ++pos;
            } else if (running == 0) {
                return "data byte " + hexByte(status) + " without running status" + atByte(pos);
            } else {
                status = running;
            }
            event.status = status;

            if (status == 0xFF) {
                running = 0;
                if (pos >= end) return "truncated meta event" + atByte(statusPos);
                event.kind = EventKind::meta;
                event.metaType = file[pos++];
                if (!readPayload("meta event", event.payload)) return error;
                const bool endOfTrack = event.metaType == 0x2F;
                out.push_back(std::move(event));
                if (endOfTrack) return {};
            } else if (status == 0xF0 || status == 0xF7) {
                running = 0;
                event.kind = EventKind::sysex;
                if (!readPayload("sysex", event.payload)) return error;
                out.push_back(std::move(event));
            } else if (status >= 0xF0) {
                return "unexpected status byte " + hexByte(status) + atByte(statusPos);
            } else {
                running = status;
                const int count = channelDataBytes(status);
                if (end - pos < size_t(count))
                    return "channel message cut off at the end of track " + trackName() + atByte(statusPos);
                for (int i = 0; i < count; ++i) {
                    const uint8_t data = file[pos + i];
                    if (data & 0x80)
                        return "data byte " + hexByte(data) + " has its top bit set inside a channel message" +
                               atByte(pos + i);
                }
                event.data1 = file[pos];
                event.data2 = count == 2 ? file[pos + 1] : 0;
                pos += count;
                out.push_back(std::move(event));
            }
        }
        return {};
    }

private:
    std::string trackName() const { return std::to_string(track + 1); }

    bool readVlq(uint32_t& value) {
        const size_t start = pos;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) {
                error = "variable-length quantity runs past the end of track " + trackName() + atByte(start);
                return false;
            }
            const uint8_t byte = file[pos++];
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) return true;
        }
        error = "variable-length quantity longer than 4 bytes" + atByte(start);
        return false;
    }

    bool readPayload(const char* what, std::vector<uint8_t>& payload) {
        const size_t lengthPos = pos;
        uint32_t length = 0;
        if (!readVlq(length)) return false;
        if (length > end - pos) {
            error = std::string(what) + " length " + std::to_string(length) + " runs past the end of track " +
                    trackName() + " (" + std::to_string(end - pos) + " bytes remain)" + atByte(lengthPos);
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
    std::string error;
};

// Checks the MThd chunk and fills the header fields. Returns the error or an empty string; on
// success `pos` is the offset of the first chunk after the header.
std::string parseHeader(std::span<const uint8_t> bytes, MidiFile& midi, size_t& pos) {
    if (bytes.empty()) return "empty file";
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) return "not a MIDI file (no MThd header)";
    if (bytes.size() < 8) return "truncated header: the MThd chunk is cut off in its length";
    const uint32_t length = bigEndian(bytes.data() + 4, 4);
    if (length < 6) return "header too short: MThd length " + std::to_string(length) + ", need at least 6";
    if (length > bytes.size() - 8)
        return "truncated header: MThd says " + std::to_string(length) + " bytes, " +
               std::to_string(bytes.size() - 8) + " remain";
    const uint8_t* h = bytes.data() + 8;
    midi.format = uint16_t(bigEndian(h, 2));
    midi.tracksDeclared = uint16_t(bigEndian(h + 2, 2));
    const uint16_t division = uint16_t(bigEndian(h + 4, 2));
    pos = 8 + size_t(length);

    if (midi.format == 2) return "format 2 (independent sequences) is not supported";
    if (midi.format > 2) return "unknown format " + std::to_string(midi.format);
    if (midi.tracksDeclared == 0) return "absurd header: 0 tracks";
    const size_t rest = bytes.size() - pos;
    if (size_t(midi.tracksDeclared) * 8 > rest)
        return "absurd header: " + std::to_string(midi.tracksDeclared) + " tracks declared, only " +
               std::to_string(rest) + " bytes follow the header";
    if (division & 0x8000) {
        // The high byte is the negated frame rate, the low byte the ticks per frame.
        const int rate = -int(int8_t(division >> 8));
        if (rate != 24 && rate != 25 && rate != 29 && rate != 30)
            return "absurd header: SMPTE frame rate byte " + hexByte(uint8_t(division >> 8));
        if ((division & 0xFF) == 0) return "absurd header: SMPTE division with 0 ticks per frame";
        midi.division.smpteFormat = uint8_t(rate);
        midi.division.ticksPerFrame = uint8_t(division & 0xFF);
    } else {
        if (division == 0) return "absurd header: division 0 ticks per quarter note";
        midi.division.ticksPerQuarter = division;
    }
    return {};
}

// Walks the chunks after the header and parses the declared number of MTrk chunks.
std::string parseTracks(std::span<const uint8_t> bytes, size_t pos, MidiFile& midi) {
    while (midi.tracksRead < midi.tracksDeclared && pos < bytes.size()) {
        const size_t remain = bytes.size() - pos;
        if (remain < 8)
            return "truncated chunk header" + atByte(pos) + " (" + std::to_string(remain) + " bytes remain)";
        const bool isTrack = std::memcmp(bytes.data() + pos, "MTrk", 4) == 0;
        const uint32_t length = bigEndian(bytes.data() + pos + 4, 4);
        if (length > remain - 8) {
            const std::string name = isTrack ? "track " + std::to_string(midi.tracksRead + 1)
                                             : "chunk" + atByte(pos);
            return "truncated chunk: " + name + " says " + std::to_string(length) + " bytes, " +
                   std::to_string(remain - 8) + " remain";
        }
        const size_t begin = pos + 8;
        pos = begin + length;
        if (!isTrack) {
            ++midi.unknownChunksSkipped;
            continue;
        }
        std::string error = TrackParser(bytes, begin, pos, midi.tracksRead).parse(midi.events);
        if (!error.empty()) return error;
        ++midi.tracksRead;
    }
    if (midi.tracksRead == 0) return "no MTrk chunk found";
    return {};
}

void buildTimeline(MidiFile& midi) {
    // Each track's events are in tick order and the tracks were appended in order, so a stable sort
    // by tick is the merge that keeps track order at equal ticks.
    std::stable_sort(midi.events.begin(), midi.events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });

    midi.tempoMap.assign(1, TempoChange{});
    for (const Event& event : midi.events) {
        if (!event.isMeta(0x51) || event.payload.size() != 3) continue;
        const uint32_t tempo = bigEndian(event.payload.data(), 3);
        if (tempo == 0) continue;
        TempoChange& last = midi.tempoMap.back();
        if (last.tick == event.tick) {
            last.microsPerQuarter = tempo;
        } else {
            const double start = midi.secondsAt(event.tick);
            midi.tempoMap.push_back({event.tick, tempo, start});
        }
    }
    for (Event& event : midi.events) event.seconds = midi.secondsAt(event.tick);
    if (!midi.events.empty()) {
        midi.lengthTicks = midi.events.back().tick;
        midi.lengthSeconds = midi.events.back().seconds;
    }
}

}  // namespace

double MidiFile::secondsAt(int64_t tick) const noexcept {
    if (division.isSmpte()) return double(tick) / (division.framesPerSecond() * division.ticksPerFrame);
    if (tempoMap.empty() || division.ticksPerQuarter == 0) return 0.0;
    auto after = std::upper_bound(tempoMap.begin(), tempoMap.end(), tick,
                                  [](int64_t t, const TempoChange& change) { return t < change.tick; });
    const TempoChange& segment = after == tempoMap.begin() ? tempoMap.front() : *(after - 1);
    return segment.seconds +
           double(tick - segment.tick) * segment.microsPerQuarter / (1e6 * division.ticksPerQuarter);
}

yptool::Expected<MidiFile> readMidi(std::span<const uint8_t> bytes) noexcept {
    try {
        MidiFile midi;
        size_t pos = 0;
        std::string error = parseHeader(bytes, midi, pos);
        if (error.empty()) error = parseTracks(bytes, pos, midi);
        if (!error.empty()) return yptool::Failure{std::move(error)};
        buildTimeline(midi);
        return midi;
    } catch (const std::bad_alloc&) {
        return yptool::Failure{"out of memory"};
    } catch (const std::exception& e) {
        return yptool::Failure{e.what()};
    }
}

yptool::Expected<MidiFile> readMidiFile(const std::filesystem::path& path) noexcept {
    try {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return yptool::Failure{"cannot open the file"};
        const std::streamoff size = in.tellg();
        if (size < 0) return yptool::Failure{"cannot read the file"};
        if (uint64_t(size) > maxFileBytes) return yptool::Failure{"file too large (" + std::to_string(size) + " bytes)"};
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        in.seekg(0);
        if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size))
            return yptool::Failure{"cannot read the file"};
        return readMidi(bytes);
    } catch (const std::bad_alloc&) {
        return yptool::Failure{"out of memory"};
    } catch (const std::exception& e) {
        return yptool::Failure{std::string("cannot read the file: ") + e.what()};
    }
}

int64_t secondsToSamples(double seconds, double sampleRate) noexcept {
    const double samples = std::round(seconds * sampleRate);
    if (std::isnan(samples)) return 0;
    // 2^63 is exactly representable; anything at or past it (or below -2^63) saturates.
    constexpr double limit = 9223372036854775808.0;
    if (samples >= limit) return std::numeric_limits<int64_t>::max();
    if (samples < -limit) return std::numeric_limits<int64_t>::min();
    return int64_t(samples);
}

}  // namespace ypmidi
