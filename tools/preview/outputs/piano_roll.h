// Draws the twelve gate streams as a piano roll: one row per key, time to the right, a one-octave
// keyboard at the left, the idle notices in a strip along the bottom and a time axis in seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/preview/player/gate_recorder.h"

namespace yppreview {

struct RollLayout {
    int width = 0, height = 0;
    int plotLeft = 0, plotWidth = 0;  // the time area: column plotLeft + c shows [c, c+1) / pixelsPerSecond
    int rowsTop = 0, rowHeight = 0;   // rows from "B" at the top down to "C"
    int idleTop = 0, idleHeight = 0;
    int axisTop = 0;
    double pixelsPerSecond = 0.0;
    int32_t sampleRate = 0;

    int rowTop(int key) const { return rowsTop + (kKeys - 1 - key) * rowHeight; }
    // Column (within the time area) that holds a sample.
    int columnOf(int64_t sample) const;
};

// Fixed pixels per second, fewer for long songs so the picture stays at most a few thousand pixels wide.
RollLayout rollLayout(int64_t samples, int32_t sampleRate);

struct RollPicture {
    std::string title;
    std::string settings;  // e.g. the rate and block size, shown beside the legend
    std::vector<GateChange> changes;  // as the recorder gives them
    std::vector<SampleSpan> idle;
    int64_t samples = 0;  // samples played, the width of the time area
    int64_t fileEnd = 0;  // the MIDI file's length in samples, marked with a line
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, three bytes per pixel

    const uint8_t* pixel(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Image renderRoll(const RollPicture& picture, const RollLayout& layout);
std::string encodePng(const Image& image);  // empty if encoding failed

// Colours of the picture, for those who read it back.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kHeldColour{46, 112, 204};
inline constexpr Rgb kOnsetColour{14, 48, 118};
inline constexpr Rgb kIdleColour{64, 168, 96};

}  // namespace yppreview
