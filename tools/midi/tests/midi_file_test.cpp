/*
 * Feeds hand-built byte strings and builder output through the MIDI reader and compares the
 * decoded events, times and error texts with what is expected; the writer, the sample clock and
 * the song generators are checked too. Small helpers assemble chunks and files, and describe()
 * turns each event into a line of text, so that a whole song is compared as a list of strings.
 * Most reading tests go through readOk(), which reports a failed read and hands back an empty
 * file. Byte offsets in expected messages follow from chunk sizes: 14 bytes for a plain MThd
 * chunk, then 8 for a track's own header. The tests share no state beyond one temporary file,
 * which the test that writes it removes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_file.h"
#include "tools/midi/midi_writer.h"

namespace ypmidi {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the pieces in order with nothing between them, so an offset in the result is the sum of
// the sizes before it. An empty piece adds nothing.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The length field comes from the body given here, so a chunk built this way is always consistent.
// Tests that need a false length spell the chunk's bytes out by hand.
Bytes chunk(std::string_view id, const Bytes& body) {
    Bytes out;
    appendChunk(out, id, body);
    return out;
}

// An MThd chunk; `extra` goes after the six standard bytes.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division, const Bytes& extra = {}) {
    // The 16-bit fields go high byte first, as MIDI files store them: a division of 96 becomes 00
    // 60. The casts to uint8_t keep the low eight bits.
    Bytes body{uint8_t(format >> 8), uint8_t(format),   uint8_t(tracks >> 8),
               uint8_t(tracks),      uint8_t(division >> 8), uint8_t(division)};
    // These bytes count in the chunk's length: four extra bytes give a header length of 10 instead
    // of 6, and a reader must use that length to find the next chunk.
    body.insert(body.end(), extra.begin(), extra.end());
    return chunk("MThd", body);
}

// No end-of-track event is added. A test that wants one puts 00 FF 2F 00 into the body, which lets
// others check tracks that lack it.
Bytes track(const Bytes& body) { return chunk("MTrk", body); }

// A format 0 file with one track holding `body`, 96 ticks per quarter note. The track's events start
// at byte 22.
Bytes singleTrack(const Bytes& body) { return concat({header(0, 1, 96), track(body)}); }

// Always two upper-case digits, so 10 becomes "0A". The buffer holds exactly those two digits and
// the terminating zero.
std::string hex(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// "tick tTRACK bytes", e.g. "120 t1 90 3C 64" or "0 t0 FF 51 [07 A1 20]".
std::string describe(const Event& e) {
    // The text leaves out the event's time in seconds, so tests of tempo and frame rates have to
    // check that field separately.
    std::string s = std::to_string(e.tick) + " t" + std::to_string(e.track) + " " + hex(e.status);
    if (e.kind == EventKind::channel) {
        s += " " + hex(e.data1);
        // Program change and channel pressure have one data byte. Their unused data2 is left out,
        // so C5 05 is written as "C5 05" and not "C5 05 00".
        if (channelDataBytes(e.status) == 2) s += " " + hex(e.data2);
        return s;
    }
    // A meta event's type stands before the brackets and its data inside them; a sysex event has
    // no type, so its status is followed directly by the brackets.
    if (e.kind == EventKind::meta) s += " " + hex(e.metaType);
    s += " [";
    // The space goes before each byte but the first, and an empty payload gives "[]".
    for (size_t i = 0; i < e.payload.size(); ++i) s += (i ? " " : "") + hex(e.payload[i]);
    return s + "]";
}

// Keeps the order of midi.events, so comparing two of these lists checks the merge order of the
// tracks as well as the events.
std::vector<std::string> describeAll(const MidiFile& midi) {
    std::vector<std::string> out;
    for (const Event& e : midi.events) out.push_back(describe(e));
    return out;
}

// Uses EXPECT and not ASSERT because ASSERT returns without a value, which a function with a
// result can't do. After a failed read the caller goes on with an empty MidiFile, so callers check
// the number of events before they index into them.
MidiFile readOk(const Bytes& bytes) {
    yptool::Expected<MidiFile> result = readMidi(bytes);
    EXPECT_TRUE(result) << result.error();
    EXPECT_TRUE(result.error().empty());
    return result ? std::move(*result) : MidiFile{};
}

// ---------------------------------------------------------------------------------------------
// Reading well-formed files

TEST(SmfReader, Format0EventsTicksAndShortMessages) {
    // Delta times add up: 0, then 0x60 = 96, then 0, then 81 00, which is 1 * 128 + 0 = 128 and
    // leads to 224. The end-of-track event has delta 0 and so stays at 224, which is also the
    // song's length.
    const MidiFile midi = readOk(singleTrack({
        0x00, 0x90, 0x3C, 0x64,        // note on at 0
        0x60, 0x80, 0x3C, 0x40,        // note off at 96
        0x00, 0xC5, 0x05,              // program change, one data byte
        0x81, 0x00, 0xE0, 0x00, 0x40,  // pitch bend at 96 + 128
        0x00, 0xFF, 0x2F, 0x00,
    }));
    EXPECT_EQ(midi.format, 0);
    EXPECT_EQ(midi.tracksDeclared, 1);
    EXPECT_EQ(midi.tracksRead, 1);
    EXPECT_FALSE(midi.division.isSmpte());
    EXPECT_EQ(midi.division.ticksPerQuarter, 96);
    EXPECT_EQ(describeAll(midi), (std::vector<std::string>{"0 t0 90 3C 64", "96 t0 80 3C 40", "96 t0 C5 05",
                                                           "224 t0 E0 00 40", "224 t0 FF 2F []"}));
    // Stops the test here if the count is wrong, since the checks below index up to event 4.
    ASSERT_EQ(midi.events.size(), 5u);
    // The status is the lowest byte, then data1, then data2: 0x90 | 0x3C << 8 | 0x64 << 16 =
    // 0x00643C90. A one-data-byte message leaves the third byte 0, and a meta event gives 0 as a
    // whole.
    EXPECT_EQ(midi.events[0].shortMessage(), 0x00643C90u);
    EXPECT_EQ(midi.events[1].shortMessage(), 0x00403C80u);
    EXPECT_EQ(midi.events[2].shortMessage(), 0x000005C5u);
    EXPECT_EQ(midi.events[2].channel(), 5);
    EXPECT_EQ(midi.events[3].shortMessage(), 0x004000E0u);
    EXPECT_EQ(midi.events[4].shortMessage(), 0u);
    // Default tempo: 500000 us per quarter note.
    EXPECT_DOUBLE_EQ(midi.events[1].seconds, 0.5);
    // 224 ticks at 96 per quarter note are 2.333 quarter notes, at half a second each about 1.167
    // seconds.
    EXPECT_DOUBLE_EQ(midi.events[3].seconds, 224.0 / 96 * 0.5);
    EXPECT_EQ(midi.lengthTicks, 224);
    EXPECT_DOUBLE_EQ(midi.lengthSeconds, 224.0 / 96 * 0.5);
    // The file holds no tempo event, yet the map has one entry, so the default tempo is stored in
    // the map and not treated as a missing value.
    ASSERT_EQ(midi.tempoMap.size(), 1u);
    EXPECT_EQ(midi.tempoMap[0].microsPerQuarter, defaultMicrosPerQuarter);
}

TEST(SmfReader, Format1MergeKeepsTrackOrderThenTrackOrderWithinTrack) {
    // The first argument of each builder call is a delta time, not a tick. The second track's
    // notes therefore fall at 0, 5, 10 and 10, and its end at 30.
    SmfBuilder song(1, 96);
    song.addTrack().noteOn(0, 0, 60, 1).noteOn(0, 0, 61, 1).controlChange(10, 0, 7, 1).endOfTrack(10);
    song.addTrack().noteOn(0, 1, 62, 1).noteOn(5, 1, 63, 1).noteOn(5, 1, 64, 1).noteOn(0, 1, 65, 1).endOfTrack(20);
    song.addTrack().noteOn(0, 2, 66, 1).noteOn(10, 2, 67, 1).endOfTrack(0);
    const MidiFile midi = readOk(song.bytes());
    EXPECT_EQ(midi.tracksRead, 3);
    // At tick 10 all three tracks have events. They come out by track number, and inside track 1
    // key 0x40 stays before 0x41 as written. Track 2 ends at 10 and track 0 at 20, so the song's
    // length of 30 comes from track 1, the last to end.
    EXPECT_EQ(describeAll(midi), (std::vector<std::string>{
                                     "0 t0 90 3C 01", "0 t0 90 3D 01", "0 t1 91 3E 01", "0 t2 92 42 01",
                                     "5 t1 91 3F 01",
                                     "10 t0 B0 07 01", "10 t1 91 40 01", "10 t1 91 41 01", "10 t2 92 43 01",
                                     "10 t2 FF 2F []",
                                     "20 t0 FF 2F []",
                                     "30 t1 FF 2F []",
                                 }));
    EXPECT_EQ(midi.lengthTicks, 30);
}

TEST(SmfReader, RunningStatusFillsInTheStatusByte) {
    // A byte below 0x80 where a status is expected is the first data byte of a message that
    // repeats the last status. After C0 05 the pair 00 06 is thus delta 0 and a second program
    // change, and one data byte is taken because the repeated status is C0.
    const MidiFile midi = readOk(singleTrack({
        0x00, 0x90, 0x3C, 0x64,
        0x10, 0x3E, 0x64,              // note on, running
        0x10, 0x3C, 0x00,              // note on velocity 0, running
        0x00, 0xC0, 0x05, 0x00, 0x06,  // two program changes, the second running
        0x00, 0xB3, 0x7B, 0x00,
        0x00, 0x40, 0x7F,              // controller, running
    }));
    EXPECT_EQ(describeAll(midi), (std::vector<std::string>{"0 t0 90 3C 64", "16 t0 90 3E 64", "32 t0 90 3C 00",
                                                           "32 t0 C0 05", "32 t0 C0 06", "32 t0 B3 7B 00",
                                                           "32 t0 B3 40 7F"}));
    ASSERT_EQ(midi.events.size(), 7u);
    EXPECT_TRUE(midi.events[1].isNoteOn());
    // The event keeps its status 0x90, as the text above shows, but counts as a note-off because
    // its velocity is 0. Code that handles notes should ask isNoteOn() and isNoteOff() and not
    // compare the status.
    EXPECT_TRUE(midi.events[2].isNoteOff());
    EXPECT_EQ(midi.events[4].shortMessage(), 0x000006C0u);
}

TEST(SmfReader, MetaEventsAreKeptAndEndOfTrackEndsTheTrack) {
    const MidiFile midi = readOk(singleTrack({
        0x00, 0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd',  // track name
        0x00, 0xFF, 0x01, 0x00,                      // empty text
        0x05, 0xFF, 0x7F, 0x02, 0x41, 0x42,          // sequencer specific
        0x05, 0xFF, 0x2F, 0x00,                      // end of track at 10 ...
        0x00, 0x90, 0x3C, 0x64,                      // ... so this is not read
    }));
    // The four events before the end are listed with their raw data, the empty text included. The
    // note after the end-of-track event is missing from the list, and the length stays at its
    // tick, 10.
    EXPECT_EQ(describeAll(midi), (std::vector<std::string>{"0 t0 FF 03 [6C 65 61 64]", "0 t0 FF 01 []",
                                                           "5 t0 FF 7F [41 42]", "10 t0 FF 2F []"}));
    for (const Event& e : midi.events) {
        EXPECT_EQ(e.kind, EventKind::meta);
        EXPECT_EQ(e.shortMessage(), 0u);
    }
    EXPECT_EQ(midi.lengthTicks, 10);
}

TEST(SmfReader, TempoChangesInAnyTrackTimeAllTracks) {
    // The tempo changes are spread over three tracks, and the track with the first tempo also has
    // a note that falls after all of them. Timing is right only if the tempo map is gathered from
    // all tracks before events are timed.
    SmfBuilder song(1, 480);
    song.addTrack().tempo(0, 500000).noteOn(2400, 0, 60, 1);  // note after both changes
    song.addTrack().tempo(960, 250000).noteOn(480, 0, 61, 1);  // note at 1440
    song.addTrack().tempo(1920, 1000000);
    const MidiFile midi = readOk(song.bytes());

    ASSERT_EQ(midi.tempoMap.size(), 3u);
    EXPECT_EQ(midi.tempoMap[1].tick, 960);
    EXPECT_EQ(midi.tempoMap[1].microsPerQuarter, 250000u);
    // 960 ticks are two quarter notes at 0.5 s, so the second tempo starts at 1.0 s. The next 960
    // ticks pass at 0.25 s per quarter note, which puts the third at 1.5 s.
    EXPECT_DOUBLE_EQ(midi.tempoMap[1].seconds, 1.0);
    EXPECT_EQ(midi.tempoMap[2].tick, 1920);
    EXPECT_DOUBLE_EQ(midi.tempoMap[2].seconds, 1.5);

    // Keyed by note number because the merged order is by tick: key 61 at tick 1440 comes before
    // key 60 at 2400.
    std::map<uint8_t, double> noteSeconds;
    for (const Event& e : midi.events)
        if (e.isNoteOn()) noteSeconds[e.data1] = e.seconds;
    EXPECT_DOUBLE_EQ(noteSeconds[61], 1.25);  // 1.0 + 480 ticks at 0.25 s per quarter note
    EXPECT_DOUBLE_EQ(noteSeconds[60], 2.5);   // 1.5 + 480 ticks at 1 s per quarter note
    EXPECT_DOUBLE_EQ(midi.lengthSeconds, 2.5);
    // Ticks between events work too: 720 is 1.5 quarter notes at 0.5 s, or 0.75 s. Tick 1200 is
    // 240 past the change at 960, so 1.0 + 0.5 * 0.25 = 1.125 s.
    EXPECT_DOUBLE_EQ(midi.secondsAt(720), 0.75);
    EXPECT_DOUBLE_EQ(midi.secondsAt(1200), 1.125);
    // 1.25 s * 48000 samples per second = 60000, and 2.5 s gives 120000.
    EXPECT_EQ(secondsToSamples(noteSeconds[61], 48000), 60000);
    EXPECT_EQ(secondsToSamples(noteSeconds[60], 48000), 120000);
}

TEST(SmfReader, TempoEventsThatCannotBeUsedOrAreOverriddenAtTheSameTick) {
    const MidiFile midi = readOk(singleTrack({
        0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,  // tempo 0: ignored
        0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1,        // wrong length: ignored
        0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 1000000 at tick 0 ...
        0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // ... replaced by 250000 at the same tick
        0x60, 0x90, 0x3C, 0x64,
    }));
    // One entry means that a later tempo at the same tick replaces the earlier one instead of
    // adding a segment of no length. The tempo of 0 and the one with two data bytes leave no entry
    // either.
    ASSERT_EQ(midi.tempoMap.size(), 1u);
    EXPECT_EQ(midi.tempoMap[0].tick, 0);
    EXPECT_EQ(midi.tempoMap[0].microsPerQuarter, 250000u);
    // The note is 0x60 = 96 ticks in, one quarter note, so its time is the tempo itself: 250000
    // us.
    EXPECT_DOUBLE_EQ(midi.events.back().seconds, 0.25);
    EXPECT_EQ(midi.events.size(), 5u);  // the unused tempo events are still listed
}

TEST(SmfReader, SmptePacesByFrameRateAndIgnoresTempo) {
    struct Case {
        int rate;
        int ticksPerFrame;
        int64_t tick;
        double seconds;
    };
    // Seconds are ticks divided by frames per second times ticks per frame: 96 / (24 * 4) = 1.0
    // and 2500 / (25 * 40) = 2.5. Rate 29 stands for 30000/1001 frames per second, so with 10
    // ticks per frame one tick lasts 1001/300000 s.
    const Case cases[] = {
        {24, 4, 96, 1.0},
        {25, 40, 2500, 2.5},
        {29, 10, 2997, 2997 * 1001 / 300000.0},  // 29.97 frames per second
        {30, 80, 1200, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SmfBuilder song(0, smpteDivision(c.rate, c.ticksPerFrame));
        // The tempo event halves the default quarter note. It must change nothing here, because
        // ticks of this kind are parts of a frame and not of a quarter note.
        song.addTrack().tempo(0, 250000).noteOn(uint32_t(c.tick), 0, 60, 1);
        const MidiFile midi = readOk(song.bytes());
        EXPECT_TRUE(midi.division.isSmpte());
        // The format number stays the whole number 29 as stored in the file, while the pace uses
        // 29.97.
        EXPECT_EQ(midi.division.smpteFormat, c.rate);
        EXPECT_EQ(midi.division.ticksPerFrame, c.ticksPerFrame);
        EXPECT_EQ(midi.division.ticksPerQuarter, 0);
        ASSERT_EQ(midi.events.size(), 2u);
        // A tolerance is used because the reader may divide and multiply in another order than the
        // table, which can change the last bits of a double.
        EXPECT_NEAR(midi.events[1].seconds, c.seconds, 1e-12);
        EXPECT_NEAR(midi.lengthSeconds, c.seconds, 1e-12);
    }
    // The division word is the negated frame rate, then the ticks per frame.
    EXPECT_EQ(smpteDivision(25, 40), 0xE728);
    EXPECT_EQ(smpteDivision(29, 1), 0xE301);
}

TEST(SmfReader, SysexEventsAreRecordsAndCarryNoShortMessage) {
    const MidiFile midi = readOk(singleTrack({
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // complete sysex
        0x10, 0xF0, 0x02, 0x43, 0x12,                    // first packet ...
        0x10, 0xF7, 0x02, 0x00, 0xF7,                    // ... and its continuation
        0x00, 0xF7, 0x01, 0xF8,                          // escape: a real-time byte
        0x00, 0x90, 0x3C, 0x64,
    }));
    // The payload is what follows the length, so a closing F7 belongs to it, while the status and
    // the length do not. A message split over two packets stays two events at their own ticks, 16
    // and 32; the reader does not join them.
    EXPECT_EQ(describeAll(midi), (std::vector<std::string>{"0 t0 F0 [7E 7F 09 01 F7]", "16 t0 F0 [43 12]",
                                                           "32 t0 F7 [00 F7]", "32 t0 F7 [F8]",
                                                           "32 t0 90 3C 64"}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(midi.events[i].kind, EventKind::sysex);
        EXPECT_EQ(midi.events[i].shortMessage(), 0u);
    }
}

TEST(SmfReader, SkipsUnknownChunksAndExtraHeaderBytes) {
    // The header is 10 bytes long here, the first unknown chunk has a body that looks like a
    // track's id, and the second has no body. Each must be passed over by its length alone, or the
    // reader would lose its place.
    const Bytes bytes = concat({
        header(1, 2, 96, {0xAA, 0xBB, 0xCC, 0xDD}),
        chunk("XFIH", {0x4D, 0x54, 0x72, 0x6B}),  // holds "MTrk", which must not be taken for a chunk
        track({0x00, 0x90, 0x3C, 0x64}),
        chunk("JUNK", {}),
        track({0x05, 0x91, 0x3D, 0x64}),
    });
    const MidiFile midi = readOk(bytes);
    EXPECT_EQ(midi.tracksRead, 2);
    // Unknown chunks do not count as tracks: the second track is t1 although it is the fourth
    // chunk after the header.
    EXPECT_EQ(midi.unknownChunksSkipped, 2u);
    EXPECT_EQ(midi.division.ticksPerQuarter, 96);
    EXPECT_EQ(describeAll(midi), (std::vector<std::string>{"0 t0 90 3C 64", "5 t1 91 3D 64"}));
}

TEST(SmfReader, ToleratesWhatPlayersTolerate) {
    // Two events, a note-on and the end of the track. The second track has a single event, which
    // explains the counts of 2, 3 and 1 in the cases.
    const Bytes first = track({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    const Bytes second = track({0x00, 0x91, 0x3D, 0x64});  // no end-of-track event
    struct Case {
        const char* name;
        Bytes bytes;
        uint16_t tracksRead;
        size_t events;
    };
    const Case cases[] = {
        {"tracks past the declared count are ignored", concat({header(1, 1, 96), first, second}), 1, 2},
        {"bytes after the last declared track are ignored", concat({header(1, 2, 96), first, second, {0x4D, 0x54}}),
         2, 3},
        {"format 0 with two tracks is merged like format 1", concat({header(0, 2, 96), first, second}), 2, 3},
        {"a track without end-of-track", concat({header(0, 1, 96), second}), 1, 1},
        {"an empty track", concat({header(0, 1, 96), track({})}), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MidiFile midi = readOk(c.bytes);
        EXPECT_EQ(midi.tracksRead, c.tracksRead);
        EXPECT_EQ(midi.events.size(), c.events);
        // The message is evaluated only when the check fails, that is when cut has a value, so
        // reading cut->where here never touches an empty optional.
        EXPECT_FALSE(midi.cut) << midi.cut->where;
    }
}

// A file that ends before what its header and chunks promise is read up to the cut, and says where.
TEST(SmfReader, ReadsAFileCutShortUpToTheCut) {
    const Bytes first = track({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    // Fifteen bytes: a note-on at 0, its note-off at 16 and a text event at 32. The cases cut them
    // after 4, 7 and 14 bytes.
    const Bytes notes = {0x00, 0x91, 0x3D, 0x64, 0x10, 0x81, 0x3D, 0x00, 0x10, 0xFF, 0x01, 0x03, 'a', 'b', 'c'};
    const Bytes second = track(notes);
    // Takes its bytes by value and shortens that copy, so the whole file can be used again for the
    // next case.
    auto cutTo = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> events;
        std::string where;
    };
    const Bytes two = concat({header(1, 2, 96), first, second});
    // 14 + 16 = 30. Adding 5 lands in the 8-byte chunk header at byte 35; adding 8 + 4 lands at
    // byte 42, just after the first complete event of the second track.
    const size_t secondStart = 14 + first.size();  // its chunk header; its events 8 bytes later
    // An event counts only when all its bytes are there: with 14 of the 15 bytes the text event
    // lacks its last letter and is dropped, while the note-off before it stays. An unknown chunk
    // that is cut leaves the tracks already read. The last case declares 0x1388 = 5000 bytes and
    // has 8, yet both of its events are complete and are kept.
    const Case cases[] = {
        {"after fewer tracks than declared, at a chunk boundary", concat({header(1, 3, 96), first, second}),
         {"0 t0 90 3C 64", "0 t0 FF 2F []", "0 t1 91 3D 64", "16 t1 81 3D 00", "32 t1 FF 01 [61 62 63]"},
         "cut short at byte 53, after track 2 of the 3 its header declares"},
        {"inside a chunk header", cutTo(two, secondStart + 5), {"0 t0 90 3C 64", "0 t0 FF 2F []"},
         "cut short at byte 35, inside the header of the chunk after track 1"},
        {"inside a delta time", cutTo(two, secondStart + 8 + 4), {"0 t0 90 3C 64", "0 t0 FF 2F []", "0 t1 91 3D 64"},
         "cut short at byte 42, in track 2 of 2 (4 of its 15 bytes are there)"},
        {"inside a channel message", cutTo(two, secondStart + 8 + 7), {"0 t0 90 3C 64", "0 t0 FF 2F []", "0 t1 91 3D 64"},
         "cut short at byte 45, in track 2 of 2 (7 of its 15 bytes are there)"},
        {"inside a meta event's data", cutTo(two, secondStart + 8 + 14),
         {"0 t0 90 3C 64", "0 t0 FF 2F []", "0 t1 91 3D 64", "16 t1 81 3D 00"},
         "cut short at byte 52, in track 2 of 2 (14 of its 15 bytes are there)"},
        {"inside an unknown chunk", concat({header(1, 2, 96), first, {'X', 'F', 'I', 'H', 0, 0, 1, 0, 1, 2}}),
         {"0 t0 90 3C 64", "0 t0 FF 2F []"}, "cut short at byte 40, inside a chunk of another kind after track 1"},
        {"a last track whose length runs past the end",
         concat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0x13, 0x88, 0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}}),
         {"0 t0 90 3C 64", "0 t0 FF 2F []"}, "cut short at byte 30, in track 1 of 1 (8 of its 5000 bytes are there)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MidiFile midi = readOk(c.bytes);
        EXPECT_EQ(describeAll(midi), c.events);
        ASSERT_TRUE(midi.cut);
        // The cut is where the bytes end, not where the unfinished event began.
        EXPECT_EQ(midi.cut->at, c.bytes.size());
        EXPECT_EQ(midi.cut->where, c.where);
    }
}

// The same songs wrapped in RIFF (.rmi): the MIDI file is the body of the wrapper's data chunk.
TEST(SmfReader, ReadsAMidiFileWrappedInRiff) {
    const Bytes song = demoMidiBytes();
    // The bare song, read once, is the reference: each wrapped form below must give the same
    // events at the same ticks.
    const std::vector<std::string> events = describeAll(readOk(song));
    auto riff = [](const Bytes& body) {
        // RIFF lengths go low byte first, the reverse of the MIDI chunks inside. The size covers
        // the body, not these first 8 bytes.
        Bytes out{'R', 'I', 'F', 'F', uint8_t(body.size()), uint8_t(body.size() >> 8), uint8_t(body.size() >> 16),
                  uint8_t(body.size() >> 24)};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // Builds one chunk inside the wrapper: a four-letter id, the length low byte first, then the
    // body. The length does not count the pad byte, so a reader must add it itself when it steps
    // to the next chunk.
    auto sub = [](const char* id, const Bytes& body) {
        Bytes out(id, id + 4);
        for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(body.size() >> shift));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() % 2) out.push_back(0);  // the pad byte after an odd length
        return out;
    };
    const Bytes form{'R', 'M', 'I', 'D'};
    // The body is 15 bytes long, so this chunk gets a pad byte. In the third file it stands before
    // the data chunk, which is found only if the pad is stepped over.
    const Bytes info = sub("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0});
    // Three layouts: the one riffMidi() makes, one with the data chunk between others, and one
    // with it last. The DISP chunk has 5 bytes and so is padded as well.
    for (const Bytes& file : {riffMidi(song), riff(concat({form, sub("DISP", {1, 0, 0, 0, 'x'}), sub("data", song), info})),
                              riff(concat({form, info, sub("data", song)}))}) {
        const MidiFile midi = readOk(file);
        EXPECT_TRUE(midi.riff);
        EXPECT_FALSE(midi.cut);
        EXPECT_EQ(describeAll(midi), events);
    }
    // Cut inside the data chunk: read up to the cut, offsets counted in the whole file.
    Bytes cut = riffMidi(song);
    // Ten bytes off the end fall inside the song's last track, so the first two tracks are whole
    // and the message names track 3 of 3.
    cut.resize(cut.size() - 10);
    const MidiFile midi = readOk(cut);
    ASSERT_TRUE(midi.cut);
    EXPECT_EQ(midi.cut->at, cut.size());
    // rfind with position 0 finds the text only at the very start, so this asks whether the
    // message begins with it. The byte counts that follow depend on the demo song and are left
    // open.
    EXPECT_EQ(midi.cut->where.rfind("cut short at byte " + std::to_string(cut.size()) + ", in track 3 of 3 (", 0), 0u)
        << midi.cut->where;
    // Damage inside the data chunk is named by its offset in the whole file.
    Bytes damaged = riffMidi(singleTrack({0x00, 0x3C, 0x64}));
    EXPECT_EQ(readMidi(damaged).error(), "damaged at byte 43, in track 1: a data byte (0x3C) where an event should begin, "
                                         "with no running status to continue; save or download it again");
}

TEST(SmfReader, ReadsFromAPath) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "yp_midi_file_tests_demo.mid";
    ASSERT_TRUE(writeBytes(path, demoMidiBytes()));
    const yptool::Expected<MidiFile> fromPath = readMidiFile(path);
    // Removed before the result is checked, so a failed read leaves no file behind, and so that
    // the same path can serve below as one that does not exist.
    std::filesystem::remove(path);
    ASSERT_TRUE(fromPath) << fromPath.error();
    EXPECT_EQ(describeAll(*fromPath), describeAll(readOk(demoMidiBytes())));

    const yptool::Expected<MidiFile> missing = readMidiFile(path);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot be opened for reading");
}

TEST(SampleClock, RoundsToTheNearestSampleAndSaturates) {
    struct Case {
        double seconds;
        double rate;
        int64_t samples;
    };
    // 10.4 and 10.6 samples show rounding to the nearest and not cutting off. 3.0e5 s * 48000 is
    // 14400000000, more than 32 bits hold. Converting a double outside the range of int64_t is
    // undefined in C++, so huge values must be limited before the cast; NaN has no nearest sample
    // and gives 0.
    const Case cases[] = {
        {0.0, 48000, 0},
        {1.25, 48000, 60000},
        {10.4 / 48000, 48000, 10},
        {10.6 / 48000, 48000, 11},
        {16.0, 44100, 705600},
        {3.0e5, 48000, 14400000000},  // past 32 bits
        {1e300, 48000, std::numeric_limits<int64_t>::max()},
        {-1e300, 48000, std::numeric_limits<int64_t>::min()},
        {std::nan(""), 48000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(secondsToSamples(c.seconds, c.rate), c.samples) << c.seconds;
}

// ---------------------------------------------------------------------------------------------
// Broken files

TEST(SmfReader, RejectsBrokenFilesWithOneClearMessage) {
    // Twelve bytes with its chunk header. Many cases put it after a broken track and declare two
    // tracks, so that the end the broken event runs into is the track's and not the file's: that
    // is damage, where the end of the file would be a cut.
    const Bytes validTrack = track({0x00, 0xFF, 0x2F, 0x00});
    // Declares 100 bytes, more than the cases that use it supply. The errors they expect concern
    // the form type or the data chunk, not this length.
    const Bytes riffHeader{'R', 'I', 'F', 'F', 100, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // In a first track byte 22 is the first delta time and byte 23 the status. A bad number is
    // named by its first byte, a bad status or data byte by its own place. After a valid track the
    // same places are 34 and 35. In the RIFF case near 4 GiB, a length of 0xFFFFFFFF plus its pad
    // byte wraps to 0 in 32 bits, and a reader that let it would land on the data chunk placed
    // there and accept the file.
    const Case cases[] = {
        {"empty file", {}, "an empty file (0 bytes), not a MIDI file: save the song again as a Standard MIDI File (.mid)"},
        {"missing MThd", concat({chunk("XFIH", {}), validTrack}),
         "not a MIDI file (a Standard MIDI File begins with MThd, a RIFF MIDI file with RIFF): save the song as a Standard MIDI File (.mid)"},
        {"too short for MThd", {'M', 'T', 'h'},
         "not a MIDI file (a Standard MIDI File begins with MThd, a RIFF MIDI file with RIFF): save the song as a Standard MIDI File (.mid)"},
        {"header cut off in its length", {'M', 'T', 'h', 'd', 0, 0},
         "cut short at byte 6, inside its MIDI header: there is no song in it; save or download it again"},
        {"header body cut off", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0},
         "cut short at byte 11, inside its MIDI header: there is no song in it; save or download it again"},
        {"header length below 6", concat({chunk("MThd", {0, 0, 0, 1}), validTrack}),
         "damaged: its header is 4 bytes long, shorter than the 6 bytes a MIDI header holds; save or download it again"},
        {"format 2", concat({header(2, 1, 96), validTrack}),
         "a format 2 MIDI file (independent patterns), which plays as no single song: save it as format 0 or 1"},
        {"unknown format", concat({header(3, 1, 96), validTrack}),
         "damaged: its header gives MIDI format 3, where there are only formats 0, 1 and 2; save or download it again"},
        {"zero tracks", concat({header(1, 0, 96), validTrack}), "damaged: its header says the file holds no tracks; save or download it again"},
        {"zero division", concat({header(0, 1, 0), validTrack}), "damaged: its header gives 0 ticks per quarter note; save or download it again"},
        {"SMPTE rate not 24/25/29/30", concat({header(0, 1, 0xE528), validTrack}),
         "damaged: its header gives 27 frames per second, where MIDI files use 24, 25, 29.97 or 30; save or download it again"},
        {"SMPTE with 0 ticks per frame", concat({header(0, 1, 0xE700), validTrack}),
         "damaged: its header gives 0 ticks per frame; save or download it again"},
        {"no MTrk chunk", concat({header(0, 1, 96), chunk("XFIH", {1, 2, 3, 4})}),
         "cut short at byte 26, before its first track: there is no song in it; save or download it again"},
        {"a header alone", header(0, 1, 96), "cut short at byte 14, before its first track: there is no song in it; save or download it again"},
        {"cut inside the first track's chunk header", concat({header(1, 2, 96), {'M', 'T', 'r', 'k', 0, 0}}),
         "cut short at byte 20, before its first track: there is no song in it; save or download it again"},
        {"cut inside an unknown chunk before any track",
         concat({header(0, 1, 96), {'X', 'F', 'I', 'H', 0, 0, 0, 0xFF, 1, 2, 3, 4}}),
         "cut short at byte 26, before its first track: there is no song in it; save or download it again"},
        {"a track that does not begin with an event, running past the file",
         concat({header(1, 2, 96), validTrack, {'M', 'T', 'r', 'k', 0, 0, 0x13, 0x88}, Bytes(120, 0)}),
         "damaged at byte 35, in track 2: a data byte (0x00) where an event should begin, with no running status to "
         "continue; save or download it again"},
        {"VLQ longer than 4 bytes", singleTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64}),
         "damaged at byte 22, in track 1: a number (a variable-length quantity) longer than 4 bytes; save or download it again"},
        {"VLQ running off the end of a whole track", concat({header(1, 2, 96), track({0x00, 0x90, 0x3C, 0x64, 0x81}), validTrack}),
         "damaged at byte 26, in track 1: the track ends inside a number (a variable-length quantity); save or download it again"},
        {"VLQ of a meta length running off the end", concat({header(1, 2, 96), track({0x00, 0xFF, 0x01, 0x80}), validTrack}),
         "damaged at byte 25, in track 1: the track ends inside a number (a variable-length quantity); save or download it again"},
        {"delta time with no event", concat({header(1, 2, 96), track({0x00, 0x90, 0x3C, 0x64, 0x00}), validTrack}),
         "damaged at byte 26, in track 1: the track ends after a delta time, before its event; save or download it again"},
        {"data byte without running status", singleTrack({0x00, 0x3C, 0x64}),
         "damaged at byte 23, in track 1: a data byte (0x3C) where an event should begin, with no running status to continue; "
         "save or download it again"},
        {"running status cancelled by a meta event",
         singleTrack({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x64}),
         "damaged at byte 31, in track 1: a data byte (0x3E) where an event should begin, with no running status to continue; "
         "save or download it again"},
        {"running status cancelled by a sysex event",
         singleTrack({0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3E, 0x64}),
         "damaged at byte 31, in track 1: a data byte (0x3E) where an event should begin, with no running status to continue; "
         "save or download it again"},
        {"meta type missing", concat({header(1, 2, 96), track({0x00, 0xFF}), validTrack}),
         "damaged at byte 23, in track 1: the track ends inside a meta event; save or download it again"},
        {"meta length past the chunk end", concat({header(1, 2, 96), track({0x00, 0xFF, 0x01, 0x10, 'a'}), validTrack}),
         "damaged at byte 25, in track 1: a meta event of 16 bytes runs past the end of the track (1 byte is left); save or "
         "download it again"},
        {"meta length one past the chunk end", concat({header(1, 2, 96), track({0x00, 0xFF, 0x01, 0x03, 'a', 'b'}), validTrack}),
         "damaged at byte 25, in track 1: a meta event of 3 bytes runs past the end of the track (2 bytes are left); save or "
         "download it again"},
        {"sysex length past the chunk end", concat({header(1, 2, 96), track({0x00, 0xF0, 0x05, 0x7E}), validTrack}),
         "damaged at byte 24, in track 1: a sysex message of 5 bytes runs past the end of the track (1 byte is left); save or "
         "download it again"},
        {"note on cut off at the chunk end", concat({header(1, 2, 96), track({0x00, 0x90, 0x3C}), validTrack}),
         "damaged at byte 23, in track 1: the track ends inside a channel message; save or download it again"},
        {"running-status message cut off at the chunk end",
         concat({header(1, 2, 96), track({0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E}), validTrack}),
         "damaged at byte 27, in track 1: the track ends inside a channel message; save or download it again"},
        {"top bit set in a data byte", singleTrack({0x00, 0x90, 0x3C, 0x90, 0x40}),
         "damaged at byte 25, in track 1: a channel message whose data byte (0x90) has its top bit set; save or download it again"},
        {"system common status", singleTrack({0x00, 0xF2, 0x00, 0x00}),
         "damaged at byte 23, in track 1: a system message (0xF2), which a MIDI file cannot hold; save or download it again"},
        {"real-time status", singleTrack({0x00, 0xF8}),
         "damaged at byte 23, in track 1: a system message (0xF8), which a MIDI file cannot hold; save or download it again"},
        {"error in a later track names it", concat({header(1, 3, 96), validTrack, track({0x00, 0x90, 0x3C}), validTrack}),
         "damaged at byte 35, in track 2: the track ends inside a channel message; save or download it again"},
        {"damage before a cut stays damage", 
         concat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0xF8}}),
         "damaged at byte 23, in track 1: a system message (0xF8), which a MIDI file cannot hold; save or download it again"},
        {"RIFF cut in its header", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M'},
         "cut short at byte 10, inside its RIFF header: there is no song in it; save or download it again"},
        {"RIFF of another form", concat({riffHeader, {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0}}),
         "a RIFF file of type WAVE, not a MIDI file (RIFF MIDI files are of type RMID)"},
        {"RIFF of a form that is no text", concat({riffHeader, {0, 1, 'A', 0x80}}),
         "a RIFF file of type 0x00 0x01 0x41 0x80, not a MIDI file (RIFF MIDI files are of type RMID)"},
        {"RIFF MIDI without data", concat({riffHeader, {'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 2, 0, 0, 0, 'a', 'b'}}),
         "a RIFF MIDI file (.rmi) without its MIDI data (no data chunk); save or download it again"},
        {"RIFF MIDI whose first chunk runs past the file, its length near 4 GiB",
         concat({{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0xFF},
                 {'d', 'a', 't', 'a', 26, 0, 0, 0}, singleTrack({0x00, 0xFF, 0x2F, 0x00})}),
         "a RIFF MIDI file (.rmi) without its MIDI data (no data chunk); save or download it again"},
        {"RIFF MIDI whose data is no MIDI file", concat({riffHeader, {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 2, 0, 0, 0, 'a', 'b'}}),
         "a RIFF MIDI file (.rmi) whose data is no MIDI file (it does not begin with MThd); save or download it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const yptool::Expected<MidiFile> result = readMidi(c.bytes);
        EXPECT_FALSE(result);
        // The whole text is compared, so a change of wording in the reader has to be made in this
        // table too.
        EXPECT_EQ(result.error(), c.error);
    }
}

// Every cut of a file is read up to the cut, each track's events a beginning of its events in the whole
// file, or, where nothing of a track is there yet, refused.
TEST(SmfReader, EveryCutOfAFileReadsAsTheSongUpToTheCut) {
    const Bytes bytes = demoMidiBytes();
    const MidiFile whole = readOk(bytes);
    // Compared track by track because the merged list of a cut file is not a beginning of the
    // whole one: a cut in the second track takes away events that lie between those of the first.
    std::map<uint16_t, std::vector<std::string>> tracks;
    for (const Event& e : whole.events) tracks[e.track].push_back(describe(e));
    // The MIDI header and the first track's chunk header. Below 22 bytes the file is refused; at
    // exactly 22 it is accepted with a cut and no events.
    const size_t firstEvents = 14 + 8;
    // Stops one byte short of the whole file, which would have no cut.
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        // A view of the first bytes, with no copy made for each of the many sizes.
        const yptool::Expected<MidiFile> result = readMidi(std::span(bytes.data(), size));
        if (size < firstEvents) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        ASSERT_TRUE(result->cut);
        EXPECT_EQ(result->cut->at, size);
        std::map<uint16_t, std::vector<std::string>> read;
        for (const Event& e : result->events) read[e.track].push_back(describe(e));
        for (const auto& [trackIndex, events] : read) {
            // Operator [] gives an empty list for a track the whole file does not have. The size
            // check below then fails, as a track is in read only if it has at least one event.
            const std::vector<std::string>& all = tracks[trackIndex];
            // Has to come before std::equal, which is given no end for the second list and would
            // read past it if the cut file had more events.
            ASSERT_LE(events.size(), all.size());
            EXPECT_TRUE(std::equal(events.begin(), events.end(), all.begin())) << "track " << trackIndex;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(SmfWriter, EncodesVariableLengthQuantities) {
    // Each byte carries seven bits, highest group first, with the top bit set on all but the last.
    // 0x80 is 1 * 128 + 0, so 81 00; 0x2000 is 64 * 128, so C0 00. The pairs 0x7F and 0x80, 0x3FFF
    // and 0x4000, 0x1FFFFF and 0x200000 stand where the length grows by a byte.
    const std::pair<uint32_t, Bytes> cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, encoded] : cases) {
        Bytes out;
        appendVlq(out, value);
        EXPECT_EQ(out, encoded) << value;
    }
    Bytes out;
    // One more than the largest value that four groups of seven bits can hold.
    EXPECT_THROW(appendVlq(out, 0x10000000), std::invalid_argument);
}

TEST(SmfWriter, RunningStatusLeavesOutRepeatedStatusUntilAMetaOrSysex) {
    const Bytes sysexBody{0x7E, 0xF7};
    // The same calls go into a builder with and without running status, so the two results differ
    // only in the status bytes left out. The bytes are returned by value and so outlive the local
    // builder.
    auto build = [&](bool running) {
        TrackBuilder t(running);
        t.noteOn(0, 0, 60, 100).noteOn(0, 0, 62, 100).controlChange(0, 0, 7, 100).controlChange(0, 0, 10, 64);
        t.tempo(0, 500000).controlChange(0, 0, 7, 90).sysex(0, 0xF0, sysexBody).controlChange(0, 0, 7, 80);
        return t.bytes();
    };
    // The second note-on and the second controller go without a status. The controllers after the
    // tempo and after the sysex write B0 again although the last channel message had the same
    // status: those events cancel running status, and the reader would refuse a data byte there.
    EXPECT_EQ(build(true), (Bytes{0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64, 0x00, 0xB0, 0x07, 0x64, 0x00, 0x0A, 0x40,
                                  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xB0, 0x07, 0x5A,
                                  0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xB0, 0x07, 0x50}));
    EXPECT_EQ(build(false), (Bytes{0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3E, 0x64, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0,
                                   0x0A, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xB0, 0x07, 0x5A,
                                   0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xB0, 0x07, 0x50}));
}

TEST(SmfWriter, RefusesValuesTheFileCannotHold) {
    TrackBuilder t;
    // Each value is just outside what its field takes: 0x70 lacks the top bit of a status, 0xF0 is
    // no channel message, data bytes and meta types end at 0x7F, channels at 15, and a tempo has
    // three bytes. Of the sysex statuses, 0xF1 is neither F0 nor F7.
    EXPECT_THROW(t.channelMessage(0, 0x70, 0, 0), std::invalid_argument);
    EXPECT_THROW(t.channelMessage(0, 0xF0, 0, 0), std::invalid_argument);
    EXPECT_THROW(t.channelMessage(0, 0x90, 0x80, 0), std::invalid_argument);
    EXPECT_THROW(t.noteOn(0, 16, 60, 1), std::invalid_argument);
    EXPECT_THROW(t.tempo(0, 0x1000000), std::invalid_argument);
    EXPECT_THROW(t.sysex(0, 0xF1, {}), std::invalid_argument);
    EXPECT_THROW(t.meta(0, 0x80, {}), std::invalid_argument);
    EXPECT_THROW(smpteDivision(23, 10), std::invalid_argument);
    // A refused call must leave nothing behind, not even its delta time, so values have to be
    // checked before the first byte is added. One builder is used for the calls above so that any
    // leftover shows here.
    EXPECT_TRUE(t.bytes().empty());
}

// Writes events as the reader reports them, so a list can go through the writer and come back.
void write(TrackBuilder& t, uint32_t delta, const Event& e) {
    // The event's own tick is ignored: the caller turns it into a delta. A payload is passed
    // without its length, as in describe(), and the builder writes the length.
    if (e.kind == EventKind::channel)
        t.channelMessage(delta, e.status, e.data1, e.data2);
    else if (e.kind == EventKind::meta)
        t.meta(delta, e.metaType, e.payload);
    else
        t.sysex(delta, e.status, e.payload);
}

Event channelEvent(int64_t tick, uint16_t trackIndex, uint8_t status, uint8_t d1, uint8_t d2 = 0) {
    // The kind stays at its default, which has to be EventKind::channel for write() and describe()
    // to treat the event as a channel message. The time in seconds is not set, and nothing that
    // uses these events reads it.
    Event e;
    e.tick = tick;
    e.track = trackIndex;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    return e;
}

Event dataEvent(int64_t tick, uint16_t trackIndex, EventKind kind, uint8_t status, uint8_t metaType, Bytes payload) {
    Event e;
    e.tick = tick;
    e.track = trackIndex;
    e.kind = kind;
    e.status = status;
    e.metaType = metaType;
    // The payload came in by value, so it can be moved into the event without a second copy.
    e.payload = std::move(payload);
    return e;
}

TEST(SmfRoundTrip, WriterOutputReadsBackAsTheSameEvents) {
    // Ticks are absolute. The gaps are chosen for the encoding: 0x3FFF is the largest delta that
    // fits two bytes, and 200000 takes three. Neighbours with equal status (95, B5, D5, E5) let
    // running status drop bytes, and the E5 after the two sysex events must carry its status
    // again.
    const std::vector<Event> first{
        dataEvent(0, 0, EventKind::meta, 0xFF, 0x03, {'l', 'e', 'a', 'd'}),
        channelEvent(0, 0, 0xC5, 0x05),
        channelEvent(0, 0, 0x95, 0x3C, 0x64),
        channelEvent(120, 0, 0x95, 0x3E, 0x50),
        channelEvent(120, 0, 0x95, 0x3C, 0x00),
        channelEvent(120 + 0x3FFF, 0, 0x85, 0x3E, 0x40),
        channelEvent(120 + 0x3FFF, 0, 0xA5, 0x3E, 0x20),
        channelEvent(0x4100, 0, 0xB5, 0x07, 0x64),
        channelEvent(0x4100, 0, 0xB5, 0x7B, 0x00),
        channelEvent(0x4100, 0, 0xD5, 0x30),
        channelEvent(0x4100, 0, 0xD5, 0x31),
        channelEvent(0x4101, 0, 0xE5, 0x00, 0x40),
        channelEvent(0x4101, 0, 0xE5, 0x7F, 0x7F),
        dataEvent(0x4101, 0, EventKind::sysex, 0xF0, 0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}),
        dataEvent(0x4101, 0, EventKind::sysex, 0xF7, 0, {0xF8}),
        channelEvent(0x4101, 0, 0xE5, 0x7F, 0x7F),
        dataEvent(0x4101 + 200000, 0, EventKind::meta, 0xFF, 0x2F, {}),
    };
    const std::vector<Event> second{
        dataEvent(0, 1, EventKind::meta, 0xFF, 0x51, {0x07, 0xA1, 0x20}),
        channelEvent(120, 1, 0x90, 0x24, 0x7F),
        channelEvent(0x4000, 1, 0x80, 0x24, 0x00),
        dataEvent(0x4000, 1, EventKind::meta, 0xFF, 0x2F, {}),
    };
    std::vector<Event> merged = first;
    merged.insert(merged.end(), second.begin(), second.end());
    // The first track's events stand before the second's, and a stable sort by tick keeps it so at
    // equal ticks. That is the reader's merge order: at tick 120 the two 95 messages come before
    // the 90.
    std::stable_sort(merged.begin(), merged.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::vector<std::string> expected;
    for (const Event& e : merged) expected.push_back(describe(e));

    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "running status" : "full status");
        SmfBuilder song(1, 240);
        // The list holds pointers so that the event vectors are not copied.
        for (const std::vector<Event>* events : {&first, &second}) {
            // Must be a reference: events written to a copy of the builder would not reach the
            // song.
            TrackBuilder& t = song.addTrack(running);
            // ticks() is the tick the track has reached, so the difference is the delta time. The
            // events of a track therefore have to be in order of tick, or the difference would be
            // negative and wrap in the cast.
            for (const Event& e : *events) write(t, uint32_t(e.tick - t.ticks()), e);
        }
        const MidiFile midi = readOk(song.bytes());
        EXPECT_EQ(midi.format, 1);
        EXPECT_EQ(midi.division.ticksPerQuarter, 240);
        EXPECT_EQ(describeAll(midi), expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Demo song

TEST(DemoSong, CoversTheWindowWithChordsRepeatsAllNotesOffAndATempoChange) {
    const MidiFile midi = readOk(demoMidiBytes());
    EXPECT_EQ(midi.format, 1);
    EXPECT_GE(midi.tracksRead, 2);
    EXPECT_GE(midi.tempoMap.size(), 2u);
    EXPECT_GE(midi.lengthSeconds, 10.0);
    EXPECT_LE(midi.lengthSeconds, 20.0);

    auto inWindow = [](uint8_t key) { return key >= 36 && key <= 47; };
    std::set<uint8_t> struck, outside;
    // Two separate counts: balance follows note messages alone, while held is also emptied by an
    // all-notes-off message. The song can thus be checked for ending its notes itself even though
    // that message silences them.
    std::map<uint8_t, int> balance;  // note-ons minus note-offs per key
    std::set<uint8_t> held;          // keys in the window, as a gate would hold them
    size_t mostHeld = 0, heldAtAllNotesOff = 0, allNotesOff = 0, sysex = 0;
    int repeatRun = 0, longestRepeat = 0;
    // Key 0 lies outside the window, so the first key struck starts a run of 1.
    uint8_t lastStruck = 0;
    for (const Event& e : midi.events) {
        if (e.kind == EventKind::sysex) ++sysex;
        if (e.isNoteOn()) {
            ++balance[e.data1];
            // Notes outside the window are counted in balance but leave held and the run of
            // repeats untouched, so one of them between two strikes of a key does not break the
            // run.
            if (!inWindow(e.data1)) {
                outside.insert(e.data1);
                continue;
            }
            struck.insert(e.data1);
            held.insert(e.data1);
            mostHeld = std::max(mostHeld, held.size());
            // Four strikes of one key in a row give 1, 2, 3, 4; another key in the window sets the
            // run back to 1.
            repeatRun = e.data1 == lastStruck ? repeatRun + 1 : 1;
            longestRepeat = std::max(longestRepeat, repeatRun);
            lastStruck = e.data1;
        } else if (e.isNoteOff()) {
            --balance[e.data1];
            // Erasing a key that is not held does nothing, which covers keys outside the window
            // and note-offs that follow the all-notes-off message.
            held.erase(e.data1);
        } else if (e.kind == EventKind::channel && (e.status & 0xF0) == 0xB0 && e.data1 == 123 && e.data2 == 0) {
            ++allNotesOff;
            // Taken before the set is emptied; the other way round it would always be 0.
            heldAtAllNotesOff = std::max(heldAtAllNotesOff, held.size());
            held.clear();
        }
    }
    // The set takes keys from the window alone, and the window has twelve, so a size of 12 means
    // none is missing.
    EXPECT_EQ(struck.size(), 12u);  // every key 36..47
    EXPECT_FALSE(outside.empty());
    // The keys right next to each edge of the window, where a comparison off by one would let them
    // in.
    EXPECT_TRUE(outside.count(35) && outside.count(48));
    EXPECT_GE(mostHeld, 3u);
    EXPECT_GE(longestRepeat, 4);
    EXPECT_EQ(allNotesOff, 1u);
    EXPECT_GE(heldAtAllNotesOff, 2u);
    EXPECT_GE(sysex, 1u);
    for (const auto& [key, count] : balance) EXPECT_EQ(count, 0) << "key " << int(key);
}

// The release archive's demo song is the song the writer makes: write it again with
// `yp_make_demo_midi packaging/demo.mid` after changing the demo.
TEST(DemoSong, TheArchivesCopyIsTheDemoSong) {
    // The cast to char8_t makes the path constructor read the bytes as UTF-8 instead of the
    // platform's narrow encoding, which matters on Windows. Binary mode keeps line-ending bytes as
    // they are. If the file can't be opened, the result is empty and the comparison fails.
    std::ifstream in(std::filesystem::path(reinterpret_cast<const char8_t*>(YP_PACKAGED_DEMO)), std::ios::binary);
    // The inner brackets around the first argument keep the line from being parsed as the
    // declaration of a function.
    const Bytes packaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(packaged, demoMidiBytes()) << YP_PACKAGED_DEMO << " is not the demo song: write it again with yp_make_demo_midi";
}

TEST(LongSong, LastsItsMinutesAndCoversTheWholeKeyboard) {
    const MidiFile midi = readOk(longSongMidiBytes(3));
    EXPECT_NEAR(midi.lengthSeconds, 180.0, 0.5);
    // Both start just outside the key range of 0 to 127, so the first note replaces them.
    int lowest = 128, highest = -1;
    size_t noteOns = 0, lyrics = 0;
    std::map<uint8_t, int> balance;
    for (const Event& e : midi.events) {
        if (e.isMeta(0x05)) ++lyrics;
        if (e.isNoteOn()) {
            ++noteOns;
            ++balance[e.data1];
            // The type is given because the key is a uint8_t and the other argument an int, from
            // which std::min could not deduce one type.
            lowest = std::min<int>(lowest, e.data1);
            highest = std::max<int>(highest, e.data1);
        } else if (e.isNoteOff()) {
            --balance[e.data1];
        }
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 127);
    // 1800 notes for three minutes, 600 in each; the lyrics come to 90, or 30 a minute.
    EXPECT_EQ(noteOns, 3u * 120 * 5);
    EXPECT_EQ(lyrics, 3u * 30);
    for (const auto& [key, count] : balance) EXPECT_EQ(count, 0) << "key " << int(key);
    // Generates the song twice, which catches anything that differs from call to call, such as an
    // unseeded random value.
    EXPECT_EQ(longSongMidiBytes(3), longSongMidiBytes(3)) << "the same song every time";
}

// Real songs carry far more than notes: each busy song must be dense in messages, with chords,
// controllers and the sustain pedal on several channels (drums and pitch bend in the band's), and
// every note ended.
TEST(BusySongs, AreDenseInMessagesOfEveryKindAndEndEveryNote) {
    struct Case {
        BusySong song;
        const char* name;
        double minutes;
        bool drums;  // on channel 10
        bool bends;  // pitch bend
    };
    for (const Case& c : {Case{BusySong::band, "band", 3.3, true, true}, Case{BusySong::ballad, "ballad", 3.6, false, false}}) {
        SCOPED_TRACE(c.name);
        const MidiFile midi = readOk(busySongMidiBytes(c.song));
        // The band's song must last 198 s and the ballad 216 s, each within 10 s.
        EXPECT_NEAR(midi.lengthSeconds, 60 * c.minutes, 10.0);
        std::map<int, size_t> byKind;  // status nibble
        std::set<int> channels, controllers;
        // The channel is part of the key because several instruments may play the same note at
        // once. Counted by note alone, one channel's missing note-off could be hidden by a spare
        // one on another.
        std::map<std::pair<int, int>, int> balance;  // note-ons minus note-offs per channel and key
        std::map<int64_t, int> onsAtTick;
        size_t messages = 0, drumNotes = 0;
        for (const Event& e : midi.events) {
            if (e.kind != EventKind::channel) continue;
            ++messages;
            // The upper half of the status is the kind: 0xB3 counts under 0xB whatever its
            // channel.
            ++byKind[e.status >> 4];
            channels.insert(e.channel());
            if ((e.status & 0xF0) == 0xB0) controllers.insert(e.data1);
            if (e.isNoteOn()) {
                ++balance[{e.channel(), e.data1}];
                ++onsAtTick[e.tick];
                // Channels are numbered from 0 in the message, so 9 is the drum channel that
                // musicians call 10. The comparison adds 1 or 0.
                drumNotes += e.channel() == 9;
            } else if (e.isNoteOff()) {
                --balance[{e.channel(), e.data1}];
            }
        }
        EXPECT_GE(double(messages) / midi.lengthSeconds, 80.0) << "messages per second";
        EXPECT_GE(channels.size(), 5u);
        // Checks both ways: the band must have drum notes and the ballad must have none. The pitch
        // bend check below works alike, with more than 100 messages as its limit.
        EXPECT_EQ(drumNotes > 0, c.drums);
        EXPECT_EQ(byKind[0xE] > 100, c.bends) << "pitch bend";
        EXPECT_GT(byKind[0xB], messages / 5) << "controllers";
        // Modulation wheel, expression and sustain pedal. Each must occur at least once, on
        // whatever channel.
        for (int controller : {1, 11, 64}) EXPECT_TRUE(controllers.count(controller)) << "controller " << controller;
        // The largest number of notes that start at one tick, counted over all channels together,
        // so a chord may be shared between instruments.
        EXPECT_GE(std::max_element(onsAtTick.begin(), onsAtTick.end(), [](auto& a, auto& b) { return a.second < b.second; })->second, 4)
            << "chords";
        for (const auto& [note, count] : balance) EXPECT_EQ(count, 0) << "channel " << note.first << " key " << note.second;
        EXPECT_EQ(busySongMidiBytes(c.song), busySongMidiBytes(c.song)) << "the same song every time";
    }
}

}  // namespace
}  // namespace ypmidi
