// One track's channel messages as the song generators gather them, in any order, before they are
// written: by tick, and at one tick note-offs before the rest, so that a key released and struck
// again at that tick ends up held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tools/midi/midi_writer.h"

namespace ypmidi {

class Part {
public:
    // velocityZeroOff: notes end with a note-on of velocity 0 instead of a note-off.
    explicit Part(bool velocityZeroOff, uint8_t channel = 0) : velocityZeroOff(velocityZeroOff), channel(channel) {}

    void note(int64_t start, int64_t length, uint8_t key, uint8_t velocity = 96) {
        add(start, 0x90, key, velocity);
        if (velocityZeroOff)
            add(start + length, 0x90, key, 0);
        else
            add(start + length, 0x80, key, 64);
    }
    void chord(int64_t start, int64_t length, std::initializer_list<uint8_t> keys) {
        for (uint8_t key : keys) note(start, length, key);
    }
    void controller(int64_t tick, uint8_t number, uint8_t value) { add(tick, 0xB0, number, value); }
    void program(int64_t tick, uint8_t number) { add(tick, 0xC0, number, 0); }
    void pressure(int64_t tick, uint8_t value) { add(tick, 0xD0, value, 0); }
    // -8192 (lowest) .. 8191; 0 is no bend.
    void bend(int64_t tick, int value) {
        const auto raw = uint16_t(std::clamp(value, -8192, 8191) + 8192);
        add(tick, 0xE0, uint8_t(raw & 0x7F), uint8_t(raw >> 7));
    }

    void writeTo(TrackBuilder& track) {
        auto isOff = [](const Message& m) {
            const int kind = m.status & 0xF0;
            return kind == 0x80 || (kind == 0x90 && m.data2 == 0);
        };
        std::stable_sort(messages.begin(), messages.end(), [&](const Message& a, const Message& b) {
            return a.tick != b.tick ? a.tick < b.tick : isOff(a) && !isOff(b);
        });
        for (const Message& m : messages)
            track.channelMessage(uint32_t(m.tick - track.ticks()), m.status, m.data1, m.data2);
    }

private:
    struct Message {
        int64_t tick;
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
    };
    void add(int64_t tick, uint8_t kind, uint8_t data1, uint8_t data2) {
        messages.push_back({tick, uint8_t(kind | channel), data1, data2});
    }

    bool velocityZeroOff;
    uint8_t channel;
    std::vector<Message> messages;
};

}  // namespace ypmidi
