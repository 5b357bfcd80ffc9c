#include "tools/preview/outputs/piano_roll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include <stb/stb_easy_font.h>

#include "tools/preview/outputs/note_names.h"

namespace yppreview {
namespace {

// Songs from 6.4 s to 36 s are drawn at this scale, as 6.4 * 100 = 640 and 36 * 100 = 3600;
// shorter ones are stretched and longer ones squeezed to stay within the two widths.
constexpr double kPixelsPerSecond = 100.0;
constexpr int kMinPlotWidth = 640;
constexpr int kMaxPlotWidth = 3600;

constexpr Rgb kWhiteKey{255, 255, 255};
constexpr Rgb kBlackKey{28, 28, 32};
constexpr Rgb kKeyEdge{120, 120, 126};

// The built-in font has printable ASCII only: any other character of a UTF-8 line (a file name in
// another script) is drawn as one '?'. Ends with the terminating zero the font wants.
std::vector<char> fontText(const std::string& line) {
    std::vector<char> out;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xC0) continue;  // the rest of a character already drawn as '?'
        out.push_back(byte >= 32 && byte < 127 ? c : '?');
    }
    out.push_back('\0');
    return out;
}

// Labels from left to right at the x each would start at, each moved inside [left, right] and left out
// where it would come closer than kLabelGap to the one before: no label is cut at either edge.
void placeLabels(Canvas& canvas, const std::vector<std::pair<int, std::string>>& labels, int y, int scale, Rgb colour, int left, int right) {
    double lastRight = -1e9;
    for (const auto& [x, text] : labels) {
        const int width = Canvas::textWidth(text, scale);
        const int at = int(placeLabel(x, width, left, right));
        if (at < lastRight + kLabelGap) continue;
        canvas.text(at, y, text, scale, colour);
        lastRight = at + width;
    }
}

// The file's bars and beats, as the page draws them: beat lines where beats are far enough apart, bar
// lines and bar numbers every barStride bars. Returns whether there were any to draw.
bool drawBeats(Canvas& canvas, const RollLayout& layout, const SongView& view) {
    const int rowsBottom = layout.rowsTop + layout.rows * layout.rowHeight, right = layout.plotLeft + layout.plotWidth;
    std::vector<std::pair<int, std::string>> numbers;
    for (const BeatRun& run : view.beats) {
        const double beatPixels = run.step * layout.pixelsPerSecond / layout.sampleRate, barPixels = beatPixels * run.beatsPerBar;
        for (int i = 0; i < run.beats; ++i) {
            const int x = layout.plotLeft + layout.columnOf(int64_t(run.from + i * run.step));
            if (x >= right) break;
            const int beat = (run.firstBeat + i) % run.beatsPerBar, bar = run.firstBar + (run.firstBeat + i) / run.beatsPerBar;
            if (beat != 0) {
                if (beatPixels >= kBeatMinPixels) canvas.fill(x, layout.rowsTop, x + 1, rowsBottom, kBeatLine);
                continue;
            }
            if ((bar - 1) % barStride(barPixels, kBarMinPixels) == 0) canvas.fill(x, layout.barsTop, x + 1, rowsBottom, kBarLine);
            if ((bar - 1) % barStride(barPixels, kBarLabelMinPixels) == 0) numbers.emplace_back(x + 3, std::to_string(bar));
        }
    }
    placeLabels(canvas, numbers, layout.barsTop + 1, 1, kFaintText, layout.plotLeft, right);
    return !view.beats.empty();
}

// The keyboard beside one window's twelve rows: seven white keys share the octave's height, as on an
// instrument, C at the bottom; the black keys lie over them at their own rows.
void drawKeyboard(Canvas& canvas, const RollLayout& layout, int window, int left, int right) {
    const int top = layout.rowTop(12 * window + kKeys - 1);
    const int bottom = layout.rowTop(12 * window) + layout.rowHeight;
    for (int white = 0; white < 7; ++white) {
        // Adding 3 before dividing by 7 rounds to the nearest pixel. Each key's upper edge is
        // computed like the next key's lower edge, so no gaps open: with 288 pixels the first
        // edges lie 0, 41 and 82 above the bottom, and the last exactly 288.
        const int y1 = bottom - (white * (bottom - top) + 3) / 7;
        const int y0 = bottom - ((white + 1) * (bottom - top) + 3) / 7;
        canvas.fill(left, y0, right, y1, kKeyEdge);
        canvas.fill(left + 1, y0 + 1, right - 1, y1, kWhiteKey);
    }
    canvas.fill(left, top, right, top + 1, kKeyEdge);
    const int blackRight = left + (right - left) * 3 / 5;
    for (int key = 0; key < kKeys; ++key)
        if (isBlackKey(key)) {
            const int rowTop = layout.rowTop(12 * window + key);
            canvas.fill(left, rowTop + 1, blackRight, rowTop + layout.rowHeight - 1, kBlackKey);
        }
}

// A column is as green as the share of its samples that ended in a notice, so a steady stretch
// stands out from a busy one even when each column spans several blocks.
void drawIdleStrip(Canvas& canvas, const RollLayout& layout, const std::vector<SampleSpan>& idle, int top) {
    if (!canvas.crosses(top, top + layout.idleHeight)) return;
    canvas.fill(layout.plotLeft, top, layout.plotLeft + layout.plotWidth, top + layout.idleHeight, kIdleTrack);
    std::vector<double> idleShare(size_t(layout.plotWidth), 0.0);
    const double samplesPerColumn = layout.sampleRate / layout.pixelsPerSecond;
    for (const SampleSpan& span : idle)
        for (int c = std::max(layout.columnOf(span.from), 0); c <= layout.columnOf(span.to - 1) && c < layout.plotWidth; ++c) {
            const double columnFrom = c * samplesPerColumn, columnTo = (c + 1) * samplesPerColumn;
            const double overlap = std::min<double>(double(span.to), columnTo) - std::max<double>(double(span.from), columnFrom);
            idleShare[size_t(c)] += std::max(overlap, 0.0) / samplesPerColumn;
        }
    for (int c = 0; c < layout.plotWidth; ++c) {
        const double share = std::min(idleShare[size_t(c)], 1.0);
        if (share <= 0.0) continue;
        const double weight = share > 0.999 ? 1.0 : 0.25 + 0.6 * share;  // a single notice stays visible
        auto mix = [&](uint8_t from, uint8_t to) { return uint8_t(std::lround(from + (to - from) * weight)); };
        const Rgb colour{mix(kIdleTrack.r, kIdleColour.r), mix(kIdleTrack.g, kIdleColour.g), mix(kIdleTrack.b, kIdleColour.b)};
        canvas.fill(layout.plotLeft + c, top, layout.plotLeft + c + 1, top + layout.idleHeight, colour);
    }
}

}  // namespace

// Counts from the plot's left edge, not the picture's, and isn't limited to the plot's width;
// callers clip or add plotLeft themselves.
int RollLayout::columnOf(int64_t sample) const {
    return int(std::floor(double(sample) * pixelsPerSecond / sampleRate));
}

std::string windowsLine(const SongView& view) {
    if (view.windows.empty()) return "no window";
    const int low = view.windows.front().octave, high = view.windows.back().octave;
    // Octaves 2, 3, 4 give 4 - 2 + 1 = 3, the window count, and print as a range; 2 and 4 give 3
    // for two windows and are listed. The test relies on rising octaves without repeats.
    if (high - low + 1 == int(view.windows.size())) return windowsName(low, high);
    std::string line = "Octaves";
    for (size_t w = 0; w < view.windows.size(); ++w) line += (w == 0 ? " " : ", ") + std::to_string(view.windows[w].octave);
    return line;
}

RollLayout rollLayout(const SongView& view) {
    RollLayout layout;
    const int windows = std::max(int(view.windows.size()), 1);
    layout.sampleRate = view.sampleRate;
    const double seconds = double(view.samples) / view.sampleRate;
    layout.pixelsPerSecond = kPixelsPerSecond;
    if (seconds * layout.pixelsPerSecond > kMaxPlotWidth) layout.pixelsPerSecond = kMaxPlotWidth / seconds;
    if (seconds * layout.pixelsPerSecond < kMinPlotWidth && seconds > 0) layout.pixelsPerSecond = kMinPlotWidth / seconds;
    layout.plotWidth = std::clamp(int(std::ceil(seconds * layout.pixelsPerSecond)), kMinPlotWidth, kMaxPlotWidth);
    layout.plotLeft = 150;
    layout.width = layout.plotLeft + layout.plotWidth + 24;
    layout.barsTop = view.beats.empty() ? 0 : 52;  // a strip for the bar numbers
    layout.rowsTop = view.beats.empty() ? 52 : 64;
    layout.rows = kKeys * windows;
    layout.rowHeight = windows == 1 ? 24 : windows <= 3 ? 16 : 10;
    layout.idleStrips = windows;
    layout.idleTop = layout.rowsTop + layout.rows * layout.rowHeight + 8;
    layout.idleHeight = windows == 1 ? 10 : 8;
    layout.idleGap = windows == 1 ? 0 : 4;
    layout.axisTop = layout.idleStripTop(0) + layout.idleHeight + 6;
    layout.height = layout.axisTop + 40;
    return layout;
}

namespace {

// The title, and the legend right-aligned on its line.
void drawTitle(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    canvas.text(12, 14, view.title + " - " + windowsLine(view), 2, kText);
    const std::string held = "key held (output 1.0)", idle = "block ended with an idle notice";
    const std::string settings = view.settings + (view.channelFilter.empty() ? "" : ", channels " + view.channelFilter + " only");
    int lx = layout.width - 24 - Canvas::textWidth(settings, 1);
    canvas.text(lx, 20, settings, 1, kFaintText);
    lx -= 24 + Canvas::textWidth(idle, 1);
    canvas.text(lx, 20, idle, 1, kText);
    canvas.fill(lx - 16, 19, lx - 4, 27, kIdleColour);
    lx -= 32 + Canvas::textWidth(held, 1);
    canvas.text(lx, 20, held, 1, kText);
    canvas.fill(lx - 16, 19, lx - 4, 27, kHeldColour);
}

// A row per key, each with its line below. One window names every key; several name each C with its
// note and each window with its Octave choice, with a line between the windows.
void drawRows(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    const int plotLeft = layout.plotLeft, plotRight = layout.plotLeft + layout.plotWidth;
    const int windows = layout.rows / kKeys;
    for (int row = 0; row < layout.rows; ++row) {
        const int key = row % kKeys, top = layout.rowTop(row);
        canvas.fill(plotLeft, top, plotRight, top + layout.rowHeight, isBlackKey(key) ? kBlackRow : kWhiteRow);
        canvas.fill(plotLeft, top + layout.rowHeight - 1, plotRight, top + layout.rowHeight, kRowLine);
        if (windows == 1) canvas.text(14, top + 5, keyName(key), 2, kText);
    }
    canvas.fill(plotLeft, layout.rowsTop, plotRight, layout.rowsTop + 1, kRowLine);
    if (windows == 1) return;
    for (int w = 0; w < windows; ++w) {
        const int octave = view.windows[size_t(w)].octave;
        const int cBottom = layout.rowTop(12 * w) + layout.rowHeight;
        canvas.text(10, cBottom - 13, noteName(12 * octave), 2, kText);
        canvas.text(10, cBottom - 25, "Oct " + std::to_string(octave), 1, kFaintText);
        if (w > 0) canvas.fill(plotLeft, cBottom - 1, plotRight, cBottom, kOctaveLine);
    }
}

// The file's bars and beats, then the time axis in the clock's m:ss: a tick and a label at each step,
// and a grid line over the rows at each tick only where the file has no bars to draw instead.
void drawTimeAxis(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    const int plotLeft = layout.plotLeft, plotRight = layout.plotLeft + layout.plotWidth;
    const int rowsBottom = layout.rowsTop + layout.rows * layout.rowHeight;
    const bool bars = drawBeats(canvas, layout, view);
    const double step = tickStep(layout.pixelsPerSecond);
    const double seconds = layout.plotWidth / layout.pixelsPerSecond;
    std::vector<std::pair<int, std::string>> times;
    for (int tick = 0; tick * step <= seconds + 1e-9; ++tick) {
        const int tx = plotLeft + int(std::lround(tick * step * layout.pixelsPerSecond));
        if (tx >= plotRight) break;
        if (!bars) canvas.fill(tx, layout.rowsTop, tx + 1, rowsBottom, kGridLine);
        canvas.fill(tx, layout.axisTop, tx + 1, layout.axisTop + 6, kText);
        const std::string label = timeLabel(tick * step, step);
        times.emplace_back(tx - Canvas::textWidth(label, 2) / 2, label);
    }
    placeLabels(canvas, times, layout.axisTop + 10, 2, kText, plotLeft, plotRight);
    canvas.fill(plotLeft, layout.axisTop, plotRight, layout.axisTop + 1, kText);
    canvas.text(12, layout.axisTop + 10, "time", 2, kFaintText);
    if (bars) canvas.text(plotLeft - 10 - Canvas::textWidth("bar", 1), layout.barsTop + 1, "bar", 1, kFaintText);
}

// A held span lights every column it touches, so a note shorter than a column still shows; its first
// column is darker, so notes struck again soon after stay apart.
void drawHeldSpans(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    const int plotRight = layout.plotLeft + layout.plotWidth;
    const int inset = layout.rowHeight >= 20 ? 3 : 1;
    auto x = [&](int64_t sample) { return layout.plotLeft + layout.columnOf(sample); };
    for (int w = 0; w < layout.rows / kKeys && w < int(view.windows.size()); ++w) {
        const WindowView& window = view.windows[size_t(w)];
        if (window.changes == nullptr || !canvas.crosses(layout.rowTop(12 * w + kKeys - 1), layout.rowTop(12 * w) + layout.rowHeight))
            continue;
        auto drawHeld = [&](int key, int64_t from, int64_t to) {
            const int top = layout.rowTop(12 * w + key) + inset;
            const int bottom = layout.rowTop(12 * w + key) + layout.rowHeight - inset - 1;
            if (!canvas.crosses(top, bottom)) return;
            const int x0 = x(from);
            const int x1 = std::max(x(to - 1) + 1, x0 + 1);
            canvas.fill(x0, top, std::min(x1, plotRight), bottom, kHeldColour);
            canvas.fill(x0, top, std::min(x0 + 1, plotRight), bottom, kOnsetColour);
        };
        std::array<int64_t, kKeys> onSince;
        onSince.fill(-1);
        for (const GateChange& change : *window.changes) {
            if (change.key < 0 || change.key >= kKeys) continue;
            int64_t& since = onSince[size_t(change.key)];
            if (change.level == 1 && since < 0) since = change.sample;
            if (change.level == 0 && since >= 0) {
                drawHeld(change.key, since, change.sample);
                since = -1;
            }
        }
        for (int key = 0; key < kKeys; ++key)
            if (onSince[size_t(key)] >= 0 && onSince[size_t(key)] < view.samples) drawHeld(key, onSince[size_t(key)], view.samples);
    }
}

// A dashed line where the MIDI file ends, when that is before the end of play.
void drawFileEnd(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    const int plotRight = layout.plotLeft + layout.plotWidth;
    const int rowsBottom = layout.rowsTop + layout.rows * layout.rowHeight;
    const int ex = layout.plotLeft + layout.columnOf(view.fileEnd);
    if (view.fileEnd <= 0 || ex >= plotRight) return;
    for (int y = layout.rowsTop - 6; y < rowsBottom; y += 6) canvas.fill(ex, y, ex + 1, y + 3, kEndLine);
    const int labelTop = (view.beats.empty() ? layout.rowsTop : layout.barsTop) - 16;
    const int width = Canvas::textWidth("end of file", 1);
    canvas.text(int(placeLabel(ex - width / 2, width, layout.plotLeft, plotRight)), labelTop, "end of file", 1, kEndLine);
}

// Each window's strip of idle notices, named at its left.
void drawIdleStrips(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    const int windows = layout.rows / kKeys;
    const bool oneWindow = windows == 1;
    for (int w = 0; w < windows; ++w) {
        const int top = layout.idleStripTop(w);
        const WindowView* window = w < int(view.windows.size()) ? &view.windows[size_t(w)] : nullptr;
        drawIdleStrip(canvas, layout, window != nullptr && window->idle != nullptr ? *window->idle : std::vector<SampleSpan>{}, top);
        const std::string label = oneWindow || window == nullptr ? "idle notices" : "idle, Oct " + std::to_string(window->octave);
        canvas.text(layout.plotLeft - 10 - Canvas::textWidth(label, 1), top + (oneWindow ? 1 : 0), label, 1, kFaintText);
    }
}

}  // namespace

Canvas::Canvas(int width, int top, int rows, Palette& palette)
    : columns(width), top(top), bottom(top + rows), palette(palette),
      pixels(size_t(width) * size_t(std::max(rows, 0)), palette.indexOf(kBackground)) {}

void Canvas::fill(int x0, int y0, int x1, int y1, Rgb colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, top);
    x1 = std::min(x1, columns);
    y1 = std::min(y1, bottom);
    if (x0 >= x1 || y0 >= y1) return;
    const uint8_t index = palette.indexOf(colour);
    for (int y = y0; y < y1; ++y) std::fill_n(&pixels[size_t(y - top) * size_t(columns) + size_t(x0)], x1 - x0, index);
}

// The built-in font is made of quads in font pixels; each becomes a scale x scale block. A line that
// cannot reach the band is not laid out.
void Canvas::text(int x, int y, const std::string& line, int scale, Rgb colour) {
    std::vector<char> mutableText = fontText(line);
    if (!crosses(y - 4 * scale, y + (stb_easy_font_height(mutableText.data()) + 4) * scale)) return;
    static std::array<char, 60000> vertices;
    const int quads = stb_easy_font_print(0, 0, mutableText.data(), nullptr, vertices.data(), int(vertices.size()));
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    const auto* v = reinterpret_cast<const Vertex*>(vertices.data());
    for (int q = 0; q < quads; ++q, v += 4)
        fill(x + int(std::lround(v[0].x * scale)), y + int(std::lround(v[0].y * scale)), x + int(std::lround(v[2].x * scale)),
             y + int(std::lround(v[2].y * scale)), colour);
}

int Canvas::textWidth(const std::string& line, int scale) {
    std::vector<char> mutableText = fontText(line);
    return stb_easy_font_width(mutableText.data()) * scale;
}

// In the order that each later part lies over the earlier ones.
void drawRoll(Canvas& canvas, const SongView& view, const RollLayout& layout) {
    drawTitle(canvas, view, layout);
    drawRows(canvas, view, layout);
    drawTimeAxis(canvas, view, layout);
    drawHeldSpans(canvas, view, layout);
    drawFileEnd(canvas, view, layout);
    for (int w = 0; w < layout.rows / kKeys; ++w) drawKeyboard(canvas, layout, w, 56, layout.plotLeft - 10);
    drawIdleStrips(canvas, view, layout);
}

std::vector<uint8_t> Image::rgb() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(indices.size() * 3);
    for (const uint8_t index : indices) bytes.insert(bytes.end(), {palette[index].r, palette[index].g, palette[index].b});
    return bytes;
}

Image renderRoll(const SongView& view, const RollLayout& layout) {
    Palette palette;
    Canvas canvas(layout.width, 0, layout.height, palette);
    drawRoll(canvas, view, layout);
    Image image{layout.width, layout.height, {}, palette.colours()};
    image.indices.assign(canvas.row(0), canvas.row(0) + size_t(layout.width) * size_t(layout.height));
    return image;
}

yptool::Expected<std::string> rollPng(const SongView& view, const RollLayout& layout, int bandRows) {
    Palette palette;
    PalettePng png(layout.width, layout.height);
    for (int top = 0; top < layout.height; top += bandRows) {
        const int rows = std::min(bandRows, layout.height - top);
        Canvas band(layout.width, top, rows, palette);
        drawRoll(band, view, layout);
        for (int y = top; y < top + rows; ++y) png.addRow(band.row(y));
    }
    return png.finish(palette.colours());
}

}  // namespace yppreview
