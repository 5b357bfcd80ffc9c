// Draws the gate streams of the chosen Octave windows as one piano roll: one row per key, the highest
// window's B at the top down to the lowest window's C, time to the right, a keyboard at the left, the
// file's bars and beats, each window's idle notices in a strip below and a time axis in m:ss.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/preview/outputs/roll_style.h"
#include "tools/preview/outputs/song_view.h"

namespace yppreview {

struct RollLayout {
    int width = 0, height = 0;
    int plotLeft = 0, plotWidth = 0;  // the time area: column plotLeft + c shows [c, c+1) / pixelsPerSecond
    int barsTop = 0;                  // the bar numbers' strip, above the rows; 0 when the file has no bars
    int rowsTop = 0, rowHeight = 0;
    int rows = 0;                     // twelve per window
    int idleTop = 0, idleHeight = 0;  // the idle strips, the highest window's first
    int idleGap = 0;
    int idleStrips = 0;               // one per window
    int axisTop = 0;
    double pixelsPerSecond = 0.0;
    int32_t sampleRate = 0;

    // Row 12 * w + key is that key of the w-th window (lowest first); row 0, the lowest C, is at the bottom.
    int rowTop(int row) const { return rowsTop + (rows - 1 - row) * rowHeight; }
    int idleStripTop(int window) const { return idleTop + (idleStrips - 1 - window) * (idleHeight + idleGap); }
    // Column (within the time area) that holds a sample.
    int columnOf(int64_t sample) const;
};

// Fixed pixels per second, fewer for long songs so the picture stays at most a few thousand pixels
// wide; one window gets tall rows with every key named, several get thinner rows with each C named.
RollLayout rollLayout(const SongView& view);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, three bytes per pixel

    const uint8_t* pixel(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Image renderRoll(const SongView& view, const RollLayout& layout);
std::string encodePng(const Image& image);  // empty if encoding failed

// "Octave 3: notes 36-47 (C2-B2)", or for a run of windows "Octaves 2-6: notes 24-83 (C1-B5)".
std::string windowsLine(const SongView& view);

}  // namespace yppreview
