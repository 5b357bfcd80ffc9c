// What the outputs (CSV, piano roll, keyboard page) draw from: the gate changes of one or more
// chained instances, one Octave window each, as the player recorded them from the plug-in's buffers.
// The outputs know nothing of instances or of the player.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/preview/gates.h"

namespace yppreview {

// A stretch of one key of a window in which a note of the file sounds while the key is dark: the same
// key held twice and released by the first note-off (the plug-in turns a key off at its note-off,
// whatever else holds it).
struct DarkSpan {
    int64_t from = 0, to = 0;  // samples, [from, to)
    int key = 0;               // 0..11 of the window
    bool operator==(const DarkSpan&) const = default;
};

struct WindowView {
    WindowView() = default;
    WindowView(int octave, const std::vector<GateChange>* changes, const std::vector<SampleSpan>* idle, std::vector<DarkSpan> dark = {})
        : octave(octave), changes(changes), idle(idle), dark(std::move(dark)) {}

    int octave = 3;                                    // Octave choice: notes 12 * octave .. + 11
    const std::vector<GateChange>* changes = nullptr;  // as the recorder gives them (by sample, then key)
    const std::vector<SampleSpan>* idle = nullptr;     // blocks that ended with an idle notice
    std::vector<DarkSpan> dark;                        // by start, then key
};

// A note of the file as it sounds: from its note-on to its note-off (or an All Notes Off on its channel,
// or the end of play), whatever window lights it or none.
struct SoundingNote {
    int64_t on = 0, off = 0;  // samples
    uint8_t channel = 0;      // 0 to 15
    uint8_t note = 0, velocity = 0;
};

// Beats evenly spaced, from the file's tempo map and time signatures: beat i (0 <= i < beats) is at
// sample from + i * step, and is beat (firstBeat + i) % beatsPerBar (0: the bar's first) of bar
// firstBar + (firstBeat + i) / beatsPerBar, bars counted from 1.
struct BeatRun {
    double from = 0.0, step = 0.0;  // samples
    int32_t beats = 0, beatsPerBar = 4, firstBar = 1, firstBeat = 0;
    bool operator==(const BeatRun&) const = default;
};

// The user's own keyboard graphic, shown in place of the page's keyboard: its markup, an inline svg
// whose key shapes carry data-note (graphic/graphic_markup.h), and what the page says of its wiring.
struct GraphicView {
    std::string markup;              // empty: the page's own keyboard
    std::vector<std::string> lines;  // plain sentences
};

struct SongView {
    std::string title;     // e.g. the MIDI file's name; may hold any bytes of the file's own text
    std::string settings;  // e.g. the rate and block size
    std::string channelFilter;  // the channel list as the user gave it; empty: no filter
    int32_t sampleRate = 48000;
    int64_t samples = 0;   // samples played
    int64_t fileEnd = 0;   // the MIDI file's length in samples
    std::vector<WindowView> windows;  // lowest Octave choice first
    std::vector<std::string> texts;   // the file's own texts (track names, lyrics): untrusted bytes
    std::vector<SoundingNote> notes;  // by note-on, then as the file had them
    std::vector<BeatRun> beats;       // in time order; empty when the file keeps no bars (SMPTE time)
    GraphicView graphic;
};

}  // namespace yppreview
