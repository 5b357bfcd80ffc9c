// Builds Standard MIDI File bytes: a header, then tracks made of delta-timed events. The tests craft
// their files with it and the demo generator writes its file with it. It writes exactly what it is
// told (no end-of-track is added), and throws std::invalid_argument for values the file format
// cannot hold.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace ypmidi {

inline constexpr uint32_t maxVlq = 0x0FFFFFFF;

// Appends a variable-length quantity (at most 4 bytes, so at most maxVlq).
void appendVlq(std::vector<uint8_t>& out, uint32_t value);
// Appends a chunk: 4-character id, 32-bit big-endian length, body.
void appendChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> body);
// Division word for SMPTE time: frame rate 24, 25, 29 (29.97) or 30, and 1..255 ticks per frame.
uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame);
// A RIFF MIDI file (.rmi): `smf` as the data chunk of a RIFF file of form RMID.
std::vector<uint8_t> riffMidi(std::span<const uint8_t> smf);
// Writes bytes to a file, replacing it. False when the file cannot be written.
bool writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

class TrackBuilder {
public:
    // With runningStatus, a channel message leaves out its status byte when it repeats the previous
    // channel status; meta and sysex events cancel the running status, as readers expect.
    explicit TrackBuilder(bool runningStatus = false) : runningStatus(runningStatus) {}

    // status 0x80..0xEF; data bytes 0..127; data2 is written only for two-data-byte messages.
    TrackBuilder& channelMessage(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2 = 0);
    TrackBuilder& noteOn(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity);
    TrackBuilder& noteOff(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity = 0);
    TrackBuilder& controlChange(uint32_t delta, uint8_t channel, uint8_t controller, uint8_t value);
    TrackBuilder& programChange(uint32_t delta, uint8_t channel, uint8_t program);

    TrackBuilder& meta(uint32_t delta, uint8_t type, std::span<const uint8_t> data);
    TrackBuilder& text(uint32_t delta, uint8_t type, std::string_view text);  // 0x01..0x0F texts
    TrackBuilder& tempo(uint32_t delta, uint32_t microsPerQuarter);          // at most 0xFFFFFF
    TrackBuilder& endOfTrack(uint32_t delta = 0);
    // status 0xF0 (data after F0, normally ending in F7) or 0xF7 (escape or continuation packet).
    TrackBuilder& sysex(uint32_t delta, uint8_t status, std::span<const uint8_t> data);

    const std::vector<uint8_t>& bytes() const noexcept { return data; }
    // Sum of the delta times written so far.
    int64_t ticks() const noexcept { return tick; }

private:
    void startEvent(uint32_t delta);
    void payloadEvent(uint32_t delta, std::span<const uint8_t> head, std::span<const uint8_t> body);

    std::vector<uint8_t> data;
    bool runningStatus;
    uint8_t lastStatus = 0;
    int64_t tick = 0;
};

class SmfBuilder {
public:
    // division: ticks per quarter note (1..0x7FFF), or a word from smpteDivision().
    SmfBuilder(uint16_t format, uint16_t division) : format(format), division(division) {}

    // The reference stays valid while the builder lives.
    TrackBuilder& addTrack(bool runningStatus = false) { return tracks.emplace_back(runningStatus); }

    std::vector<uint8_t> bytes() const;
    bool save(const std::filesystem::path& path) const { return writeBytes(path, bytes()); }

private:
    uint16_t format;
    uint16_t division;
    std::deque<TrackBuilder> tracks;
};

}  // namespace ypmidi
