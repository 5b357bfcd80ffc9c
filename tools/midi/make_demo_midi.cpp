// The demo song: 16 seconds, format 1, 480 ticks per quarter note, three tracks, all on MIDI
// channel 1. Track 0 holds the song name, a device reset sysex and the tempo: 120 quarter notes per
// minute, 90 from bar 5 on. Track 1 plays inside the gate window, keys 36..47 (C2..B2): bars 1-2
// (0-4 s) climb through all twelve keys in eighth notes, then hold the two edge keys 36+47; bar 3
// (4-6 s) holds two triads; bar 4 (6-8 s) strikes key 42 eight times, staccato; bar 5 (8-10.67 s, the
// slower tempo) holds a four-note chord and sends All Notes Off (controller 123) at 9.33 s while it
// is held, its note-offs arriving late at 10.67 s; bar 6 (10.67-13.33 s) falls from 47 to 36 in
// sixteenths that each ring for a quarter note; bar 7 (13.33-16 s) holds all twelve keys at once
// until 15.33 s. Track 2 plays keys just outside the window (35 and 48, beside the edge chord) and
// 24, 60 and 72 elsewhere, which must light nothing; it is written with running status and ends its
// notes with velocity-0 note-ons.
#include "tools/midi/make_demo_midi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "tools/midi/midi_writer.h"
#include "tools/midi/song_part.h"

namespace ypmidi {
namespace {

constexpr uint16_t ticksPerQuarter = 480;
constexpr int64_t bar = 4 * ticksPerQuarter;
constexpr int64_t eighth = ticksPerQuarter / 2;

}  // namespace

std::vector<uint8_t> demoMidiBytes() {
    constexpr int64_t songEnd = 7 * bar;
    SmfBuilder song(1, ticksPerQuarter);

    TrackBuilder& conductor = song.addTrack();
    static constexpr std::array<uint8_t, 5> deviceReset{0x7E, 0x7F, 0x09, 0x01, 0xF7};
    conductor.text(0, 0x03, "Yolta Pellora demo").tempo(0, 500000).sysex(0, 0xF0, deviceReset);
    conductor.tempo(uint32_t(4 * bar), 666667).endOfTrack(uint32_t(songEnd - conductor.ticks()));

    Part inside(false);
    for (uint8_t key = 36; key <= 47; ++key) inside.note((key - 36) * eighth, eighth - 40, key);
    inside.chord(12 * eighth, 4 * eighth, {36, 47});
    inside.chord(2 * bar, 2 * ticksPerQuarter, {36, 40, 43});
    inside.chord(2 * bar + 2 * ticksPerQuarter, 2 * ticksPerQuarter, {38, 41, 45});
    for (int i = 0; i < 8; ++i) inside.note(3 * bar + i * eighth, eighth / 2, 42, uint8_t(70 + 5 * i));
    inside.chord(4 * bar, bar, {37, 41, 44, 47});
    inside.controller(4 * bar + 2 * ticksPerQuarter, 123, 0);
    for (uint8_t key = 47; key >= 36; --key) inside.note(5 * bar + (47 - key) * eighth / 2, ticksPerQuarter, key);
    inside.chord(6 * bar, 3 * ticksPerQuarter, {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47});
    TrackBuilder& keys = song.addTrack();
    keys.text(0, 0x03, "inside the window");
    inside.writeTo(keys);
    keys.endOfTrack(uint32_t(songEnd - keys.ticks()));

    Part outside(true);
    outside.chord(12 * eighth, 4 * eighth, {35, 48});
    outside.note(2 * bar, bar, 60, 80);
    outside.note(4 * bar, bar, 72, 80);
    outside.note(6 * bar, 3 * ticksPerQuarter, 24, 80);
    TrackBuilder& around = song.addTrack(true);
    around.text(0, 0x03, "outside the window");
    outside.writeTo(around);
    around.endOfTrack(uint32_t(songEnd - around.ticks()));

    return song.bytes();
}

std::vector<uint8_t> longSongMidiBytes(int minutes) {
    constexpr int64_t beat = ticksPerQuarter;
    const int64_t beats = int64_t(std::max(minutes, 0)) * 120;
    SmfBuilder song(1, ticksPerQuarter);
    TrackBuilder& conductor = song.addTrack();
    conductor.text(0, 0x03, "Yolta Pellora long song").tempo(0, 500000).endOfTrack(uint32_t(beats * beat));

    Part part(false);
    std::vector<std::pair<int64_t, std::string>> lyrics;
    uint32_t random = 12345;  // a fixed linear congruential sequence: the same song every time
    auto next = [&random](uint32_t range) {
        random = random * 1664525u + 1013904223u;
        return (random >> 16) % range;
    };
    auto clamp = [](int note) { return uint8_t(std::clamp(note, 0, 127)); };
    for (int64_t b = 0; b < beats; ++b) {
        const int64_t phase = b % 120;  // up in the first half minute, down in the second
        const int centre = int((phase < 60 ? phase : 120 - phase) * 127 / 60);
        const int64_t tick = b * beat;
        for (int step : {0, 4, 7}) part.note(tick, beat - 30, clamp(centre + step - 4));
        part.note(tick, beat / 2 - 20, clamp(centre + 8 + int(next(12))));
        part.note(tick + beat / 2, beat / 2 - 20, clamp(centre + 8 + int(next(12))));
        if (b % 4 == 0) lyrics.emplace_back(tick, "bar " + std::to_string(b / 4 + 1));
    }
    TrackBuilder& keys = song.addTrack();
    keys.text(0, 0x03, "the whole keyboard");
    part.writeTo(keys);
    keys.endOfTrack(uint32_t(std::max<int64_t>(0, beats * beat - keys.ticks())));

    TrackBuilder& words = song.addTrack();
    for (const auto& [tick, text] : lyrics) words.text(uint32_t(tick - words.ticks()), 0x05, text);
    words.endOfTrack(uint32_t(std::max<int64_t>(0, beats * beat - words.ticks())));
    return song.bytes();
}

}  // namespace ypmidi
