/*
 * Serializes MIDI events and chunks into byte vectors held in memory. A track accumulates bytes in
 * call order: the event calls funnel into channelMessage or payloadEvent, which check their
 * arguments, write the delta time through startEvent and then append the event itself. Both share
 * lastStatus, which decides whether a status byte may be left out. SmfBuilder::bytes wraps the
 * finished tracks in chunks behind a header, and riffMidi can wrap that result again. Values out
 * of range throw; file output reports failure by its return value.
 */
#include "tools/midi/midi_writer.h"

#include <array>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "tools/midi/midi_file.h"

namespace ypmidi {
namespace {

// Writes the low `count` bytes of value, highest first; count is 1 to 4. Higher bytes are dropped
// silently, so callers check the range: 480 with count 2 gives 01 E0.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int count) {
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

uint8_t checkedChannel(uint8_t channel) {
    if (channel > 15) throw std::invalid_argument("MIDI channel " + std::to_string(channel) + " is not 0..15");
    return channel;
}

}  // namespace

// Leading zero groups are skipped, but the last group is written even for 0, which gives the
// single byte 00. For 200 the search stops at shift 7, giving 81 48.
void appendVlq(std::vector<uint8_t>& out, uint32_t value) {
    if (value > maxVlq) throw std::invalid_argument("value " + std::to_string(value) + " too large for a VLQ");
    // Groups of 7 bits, most significant first; all but the last carry the continuation bit.
    int shift = 21;
    while (shift > 0 && (value >> shift) == 0) shift -= 7;
    for (; shift > 0; shift -= 7) out.push_back(uint8_t(0x80 | (value >> shift & 0x7F)));
    out.push_back(uint8_t(value & 0x7F));
}

// The length counts the body alone, and no padding is added after an odd one. body must not view
// `out` itself, because the inserts can reallocate it.
void appendChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> body) {
    if (id.size() != 4) throw std::invalid_argument("chunk id must have 4 characters");
    if (body.size() > std::numeric_limits<uint32_t>::max()) throw std::invalid_argument("chunk too large");
    out.insert(out.end(), id.begin(), id.end());
    appendBigEndian(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> riffMidi(std::span<const uint8_t> smf) {
    // The 13 covers the form type (4), the data chunk header (8) and a possible pad byte, so the
    // 32-bit sum below cannot wrap.
    if (smf.size() > std::numeric_limits<uint32_t>::max() - 13) throw std::invalid_argument("MIDI file too large for RIFF");
    const uint32_t data = uint32_t(smf.size());
    auto appendLittleEndian = [](std::vector<uint8_t>& out, uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
    };
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The outer size includes the pad byte, the data chunk's own length does not: 5 bytes of MIDI
    // give 18 here and 5 there.
    appendLittleEndian(out, 4 + 8 + data + (data & 1));
    out.insert(out.end(), {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
    appendLittleEndian(out, data);
    out.insert(out.end(), smf.begin(), smf.end());
    if (data & 1) out.push_back(0);  // RIFF chunks start at even offsets
    return out;
}

uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame) {
    if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
        throw std::invalid_argument("SMPTE frame rate must be 24, 25, 29 or 30");
    if (ticksPerFrame < 1 || ticksPerFrame > 255) throw std::invalid_argument("ticks per frame must be 1..255");
    // The negated rate in the high byte sets bit 15, which tells SMPTE from ticks per quarter
    // note. 25 frames and 40 ticks give E7 28.
    return uint16_t(uint8_t(-framesPerSecond) << 8 | ticksPerFrame);
}

// appendVlq throws before it writes, so a delta that is too large leaves both data and tick
// unchanged.
void TrackBuilder::startEvent(uint32_t delta) {
    appendVlq(data, delta);
    tick += delta;
}

TrackBuilder& TrackBuilder::channelMessage(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
    if (status < 0x80 || status > 0xEF) throw std::invalid_argument("not a channel status byte");
    if (data1 > 0x7F || data2 > 0x7F) throw std::invalid_argument("MIDI data bytes are 0..127");
    startEvent(delta);
    // lastStatus 0 matches no valid status, so the first message always writes its own. With
    // running status, note-ons 60/100 at delta 0 and 60/0 at delta 96 become 00 90 3C 64 60 3C 00.
    if (!runningStatus || status != lastStatus) data.push_back(status);
    lastStatus = status;
    data.push_back(data1);
    if (channelDataBytes(status) == 2) data.push_back(data2);
    return *this;
}

TrackBuilder& TrackBuilder::noteOn(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity) {
    return channelMessage(delta, uint8_t(0x90 | checkedChannel(channel)), note, velocity);
}

TrackBuilder& TrackBuilder::noteOff(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity) {
    return channelMessage(delta, uint8_t(0x80 | checkedChannel(channel)), note, velocity);
}

TrackBuilder& TrackBuilder::controlChange(uint32_t delta, uint8_t channel, uint8_t controller, uint8_t value) {
    return channelMessage(delta, uint8_t(0xB0 | checkedChannel(channel)), controller, value);
}

TrackBuilder& TrackBuilder::programChange(uint32_t delta, uint8_t channel, uint8_t program) {
    return channelMessage(delta, uint8_t(0xC0 | checkedChannel(channel)), program);
}

// The length written covers body only, not head. Its limit is checked before startEvent so that a
// refused event leaves no stray delta time behind.
void TrackBuilder::payloadEvent(uint32_t delta, std::span<const uint8_t> head, std::span<const uint8_t> body) {
    if (body.size() > maxVlq) throw std::invalid_argument("event data too long");
    startEvent(delta);
    data.insert(data.end(), head.begin(), head.end());
    appendVlq(data, uint32_t(body.size()));
    data.insert(data.end(), body.begin(), body.end());
    lastStatus = 0;
}

TrackBuilder& TrackBuilder::meta(uint32_t delta, uint8_t type, std::span<const uint8_t> body) {
    if (type > 0x7F) throw std::invalid_argument("meta event types are 0..127");
    const std::array<uint8_t, 2> head{0xFF, type};
    payloadEvent(delta, head, body);
    return *this;
}

TrackBuilder& TrackBuilder::text(uint32_t delta, uint8_t type, std::string_view text) {
    if (type < 0x01 || type > 0x0F) throw std::invalid_argument("text meta types are 0x01..0x0F");
    return meta(delta, type, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The value goes out as three big-endian bytes: 500000 becomes FF 51 03 07 A1 20 after the delta.
TrackBuilder& TrackBuilder::tempo(uint32_t delta, uint32_t microsPerQuarter) {
    if (microsPerQuarter > 0xFFFFFF) throw std::invalid_argument("tempo does not fit in 3 bytes");
    const std::array<uint8_t, 3> body{uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                                      uint8_t(microsPerQuarter)};
    return meta(delta, 0x51, body);
}

TrackBuilder& TrackBuilder::endOfTrack(uint32_t delta) { return meta(delta, 0x2F, {}); }

TrackBuilder& TrackBuilder::sysex(uint32_t delta, uint8_t status, std::span<const uint8_t> body) {
    if (status != 0xF0 && status != 0xF7) throw std::invalid_argument("sysex events start with F0 or F7");
    const std::array<uint8_t, 1> head{status};
    payloadEvent(delta, head, body);
    return *this;
}

std::vector<uint8_t> SmfBuilder::bytes() const {
    // The header holds the count in 16 bits, and appendBigEndian would cut a larger one without
    // notice.
    if (tracks.size() > 0xFFFF) throw std::invalid_argument("too many tracks");
    std::vector<uint8_t> header;
    appendBigEndian(header, format, 2);
    appendBigEndian(header, uint32_t(tracks.size()), 2);
    appendBigEndian(header, division, 2);
    std::vector<uint8_t> out;
    appendChunk(out, "MThd", header);
    for (const TrackBuilder& track : tracks) appendChunk(out, "MTrk", track.bytes());
    return out;
}

bool writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the state tested next also reflects late write errors; a
    // failed open shows there too.
    out.close();
    return bool(out);
}

}  // namespace ypmidi
