// Gives its input to the preview's MIDI file reader as a whole file. A file the reader accepts must
// keep every promise of midi_file.h (one result, events merged by tick and track, bytes in range, a
// tempo map from tick 0, lengths of the last event, a cut at the file's end), must read the same from
// a RIFF wrapper, must read as its beginning when cut short, and, where the writer can hold all of it,
// must read back the same after being written again. Any broken promise aborts, so libFuzzer keeps the
// input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <span>
#include <vector>

#include "tools/midi/midi_file.h"
#include "tools/midi/midi_writer.h"

namespace smf = ypmidi;

namespace {

// Parses the input bytes, tests the parsed file against itself, then puts it through a write and a
// second parse and compares the two results. The entry point at the end drives this: input the
// reader rejects ends the run quietly, and accepted input goes through checkFile before rewrite,
// because rewrite relies on the event order checked there. Broken rules end in abort, through
// check and fail or directly where there is error text to print first. No state is kept between
// runs.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "MIDI file reader: %s\n", what);
    std::abort();
}

// The condition is worked out before the call, so a guard such as !empty() has to stand in the
// same && expression as the access it protects. Unlike assert, this still works when NDEBUG is
// defined.
void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

void checkFile(const smf::MidiFile& midi) {
    check(midi.format <= 1, "a format other than 0 or 1 was accepted");
    // Fewer tracks than declared is allowed, but a file with no track read is not.
    check(midi.tracksRead >= 1 && midi.tracksRead <= midi.tracksDeclared, "tracks read out of range");
    const smf::Division& d = midi.division;
    if (d.isSmpte())
        check((d.smpteFormat == 24 || d.smpteFormat == 25 || d.smpteFormat == 29 || d.smpteFormat == 30) &&
                  d.ticksPerFrame > 0 && d.ticksPerQuarter == 0,
              "bad SMPTE division");
    else
        check(d.ticksPerQuarter > 0, "metrical division of 0 ticks");

    check(!midi.tempoMap.empty() && midi.tempoMap.front().tick == 0, "the tempo map does not start at tick 0");
    for (size_t i = 0; i < midi.tempoMap.size(); ++i) {
        const smf::TempoChange& t = midi.tempoMap[i];
        // A tempo meta event stores its value in three bytes, hence the upper limit of 0xFFFFFF;
        // zero would make time stand still.
        check(t.microsPerQuarter > 0 && t.microsPerQuarter <= 0xFFFFFF, "tempo out of range");
        check(std::isfinite(t.seconds) && t.seconds >= 0.0, "tempo start time not a time");
        // Ticks must strictly grow, so two changes at one tick have to end up as a single entry.
        // Seconds may be equal.
        if (i > 0) check(t.tick > midi.tempoMap[i - 1].tick && t.seconds >= midi.tempoMap[i - 1].seconds,
                         "tempo map out of order");
    }

    for (size_t i = 0; i < midi.events.size(); ++i) {
        const smf::Event& e = midi.events[i];
        check(e.track < midi.tracksRead, "an event of a track that was not read");
        check(e.tick >= 0 && std::isfinite(e.seconds) && e.seconds >= 0.0, "event time not a time");
        // Exact comparison of doubles: the reader's stored time must match secondsAt to the last
        // bit, so a running sum that rounds differently would fail here.
        check(e.seconds == midi.secondsAt(e.tick), "event seconds differ from the tempo map");
        if (i > 0) {
            const smf::Event& p = midi.events[i - 1];
            // For example, tick 10 on track 2 may be followed by tick 10 on track 2 or 3, but not
            // by tick 10 on track 1.
            check(e.tick > p.tick || (e.tick == p.tick && e.track >= p.track), "events not merged by tick, then track");
            check(e.seconds >= p.seconds, "event times go backwards");
        }
        switch (e.kind) {
            case smf::EventKind::channel:
                check(e.status >= 0x80 && e.status <= 0xEF && e.data1 < 0x80 && e.data2 < 0x80, "bad channel message");
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so data2
                // must be 0 for them.
                check(smf::channelDataBytes(e.status) == 2 || e.data2 == 0, "a second data byte where there is none");
                check(e.payload.empty() && e.shortMessage() == smf::packShortMessage(e.status, e.data1, e.data2),
                      "channel message words wrong");
                break;
            case smf::EventKind::meta:
                // metaType is not limited here, since types above 0x7F are accepted and are sorted
                // out before the rewrite.
                check(e.status == 0xFF && e.shortMessage() == 0, "bad meta event");
                break;
            case smf::EventKind::sysex:
                check((e.status == 0xF0 || e.status == 0xF7) && e.shortMessage() == 0, "bad sysex event");
                break;
            default:
                fail("an event of no kind");
        }
    }
    // Guards back(): with no events, both lengths must be exactly zero.
    const bool none = midi.events.empty();
    check(midi.lengthTicks == (none ? 0 : midi.events.back().tick) &&
              midi.lengthSeconds == (none ? 0.0 : midi.events.back().seconds),
          "length is not that of the last event");
}

// The accepted file written again track by track, as read.
std::vector<uint8_t> rewrite(const smf::MidiFile& midi) {
    const smf::Division& d = midi.division;
    smf::SmfBuilder builder(midi.format,
                            d.isSmpte() ? smf::smpteDivision(d.smpteFormat, d.ticksPerFrame) : d.ticksPerQuarter);
    for (uint16_t track = 0; track < midi.tracksRead; ++track) {
        // Called even for a track without events, so that the number of tracks survives the round
        // trip.
        smf::TrackBuilder& out = builder.addTrack();
        int64_t tick = 0;
        for (const smf::Event& e : midi.events) {
            if (e.track != track) continue;
            // Picking one track out of the merged list keeps its ticks in order, so the difference
            // cannot be negative. Events at ticks 0, 480 and 480 give deltas 0, 480 and 0.
            const auto delta = static_cast<uint32_t>(e.tick - tick);
            tick = e.tick;
            if (e.kind == smf::EventKind::channel) out.channelMessage(delta, e.status, e.data1, e.data2);
            else if (e.kind == smf::EventKind::meta) out.meta(delta, e.metaType, e.payload);
            else out.sysex(delta, e.status, e.payload);
        }
    }
    return builder.bytes();
}

bool sameEvents(const smf::MidiFile& a, const smf::MidiFile& b) {
    // Comparing the sizes first keeps the indexes into b in range in both loops below.
    if (a.events.size() != b.events.size() || a.tempoMap.size() != b.tempoMap.size()) return false;
    for (size_t i = 0; i < a.events.size(); ++i) {
        const smf::Event& x = a.events[i];
        const smf::Event& y = b.events[i];
        if (x.tick != y.tick || x.seconds != y.seconds || x.track != y.track || x.kind != y.kind ||
            x.status != y.status || x.data1 != y.data1 || x.data2 != y.data2 || x.metaType != y.metaType ||
            x.payload != y.payload)
            return false;
    }
    for (size_t i = 0; i < a.tempoMap.size(); ++i)
        if (a.tempoMap[i].tick != b.tempoMap[i].tick || a.tempoMap[i].microsPerQuarter != b.tempoMap[i].microsPerQuarter)
            return false;
    return a.lengthTicks == b.lengthTicks && a.lengthSeconds == b.lengthSeconds;
}

bool sameEventsAndEnd(const smf::MidiFile& a, const smf::MidiFile& b) {
    return sameEvents(a, b) && a.tracksRead == b.tracksRead && bool(a.cut) == bool(b.cut);
}

// Each track's events as (tick, kind, status, data, payload): the file's own bytes, whatever the times.
using TrackEvents = std::map<uint16_t, std::vector<std::vector<int64_t>>>;
TrackEvents byTrack(const smf::MidiFile& midi) {
    TrackEvents tracks;
    for (const smf::Event& e : midi.events) {
        std::vector<int64_t> row{e.tick, int64_t(e.kind), e.status, e.data1, e.data2, e.metaType};
        row.insert(row.end(), e.payload.begin(), e.payload.end());
        tracks[e.track].push_back(std::move(row));
    }
    return tracks;
}

// The file cut at `size` reads as its beginning: each track's events a beginning of the same track's,
// or it is refused as cut short, where no track has begun.
void checkCut(const uint8_t* data, size_t size, const smf::MidiFile& whole) {
    const yptool::Expected<smf::MidiFile> cut = smf::readMidi(std::span<const uint8_t>(data, size));
    if (!cut) {
        check(size < 4 || cut.error().rfind("cut short at byte " + std::to_string(size) + ", ", 0) == 0,
              "a beginning of a file it reads is refused for more than being cut short");
        return;
    }
    checkFile(*cut);
    check(cut->tracksRead <= whole.tracksRead, "a beginning of a file holds more tracks than the file");
    const TrackEvents all = byTrack(whole);
    for (const auto& [track, events] : byTrack(*cut)) {
        const auto found = all.find(track);
        check(found != all.end() && events.size() <= found->second.size() &&
                  std::equal(events.begin(), events.end(), found->second.begin()),
              "a beginning of a file holds events that the file does not begin with");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const yptool::Expected<smf::MidiFile> result = smf::readMidi(std::span<const uint8_t>(data, size));
    check(static_cast<bool>(result) == result.error().empty(), "not exactly one of file and error");
    if (!result) return 0;
    checkFile(*result);
    if (result->cut)
        check(result->cut->at <= size && result->cut->where.rfind("cut short at byte " + std::to_string(result->cut->at), 0) == 0,
              "a cut that does not say where the file ends");
    if (!result->riff && size > 0) {
        const yptool::Expected<smf::MidiFile> wrapped = smf::readMidi(smf::riffMidi(std::span<const uint8_t>(data, size)));
        check(wrapped && wrapped->riff && sameEventsAndEnd(*result, *wrapped), "the file reads otherwise in a RIFF wrapper");
        checkCut(data, size * data[size - 1] / 256, *result);
    }

    // The reader keeps meta events of types 128-255, which the writer, as the format says, refuses.
    for (const smf::Event& e : result->events)
        if (e.kind == smf::EventKind::meta && e.metaType > 0x7F) return 0;
    std::vector<uint8_t> again;
    try {
        again = rewrite(*result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the writer refused what the reader accepted: %s\n", e.what());
        std::abort();
    }
    const yptool::Expected<smf::MidiFile> reread = smf::readMidi(again);
    if (!reread) {
        std::fprintf(stderr, "the rewritten file is refused: %s\n", reread.error().c_str());
        std::abort();
    }
    check(reread->tracksRead == result->tracksRead && reread->format == result->format,
          "the rewritten file has other tracks");
    check(sameEvents(*result, *reread), "the rewritten file reads back otherwise");
    return 0;
}
