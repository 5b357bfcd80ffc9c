// Draws the gate streams of the chosen Octave windows as one piano roll: one row per key, the highest
// window's B at the top down to the lowest window's C, time to the right, a keyboard at the left, the
// file's bars and beats, each window's idle notices in a strip below and a time axis in m:ss. The
// picture is drawn into palette indices a band of rows at a time, and written as an 8-bit palette PNG
// band by band, so that its memory is a band's whatever the song's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/expected.h"
#include "tools/preview/outputs/palette_png.h"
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

// The rows [top, top + rows) of a picture `width` pixels wide, one palette index a pixel. Everything is
// drawn in the picture's coordinates and clipped to the band, so that the picture can be drawn one
// band at a time, the same calls for every band.
class Canvas {
public:
    Canvas(int width, int top, int rows, Palette& palette);

    // Fills [x0, x1) x [y0, y1), clipped to the band.
    void fill(int x0, int y0, int x1, int y1, Rgb colour);
    // A line of the built-in font with its top left at (x, y), each font pixel a scale x scale block.
    void text(int x, int y, const std::string& line, int scale, Rgb colour);
    static int textWidth(const std::string& line, int scale);
    // Whether any of the rows [y0, y1) lies in the band.
    bool crosses(int y0, int y1) const { return y0 < bottom && y1 > top; }

    int width() const { return columns; }
    const uint8_t* row(int y) const { return &pixels[size_t(y - top) * size_t(columns)]; }

private:
    int columns, top, bottom;
    Palette& palette;
    std::vector<uint8_t> pixels;
};

// Draws the whole roll onto the canvas, as far as its band reaches.
void drawRoll(Canvas& canvas, const SongView& view, const RollLayout& layout);

// A whole picture at once, for looking at its pixels.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;  // rows top to bottom
    std::vector<Rgb> palette;

    Rgb at(int x, int y) const { return palette[indices[size_t(y) * size_t(width) + size_t(x)]]; }
    std::vector<uint8_t> rgb() const;  // three bytes a pixel, rows top to bottom
};
Image renderRoll(const SongView& view, const RollLayout& layout);

// The roll as an 8-bit palette PNG, drawn and compressed `bandRows` rows at a time.
yptool::Expected<std::string> rollPng(const SongView& view, const RollLayout& layout, int bandRows = 32);

// "Octave 3: notes 36-47 (C2-B2)", or for a run of windows "Octaves 2-6: notes 24-83 (C1-B5)".
std::string windowsLine(const SongView& view);

}  // namespace yppreview
