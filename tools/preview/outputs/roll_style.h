// The piano roll's colours and its rules for the time axis and for bars and beats, shared by the PNG
// and the keyboard page (which the writer hands them to), so that both look and read the same.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace yppreview {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;

    std::string hex() const {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
        return text;
    }
};

// The same colour at half its brightness: the first column of a held bar on the page.
constexpr Rgb darker(Rgb c) { return {uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2)}; }

inline constexpr Rgb kHeldColour{46, 112, 204};
inline constexpr Rgb kOnsetColour{14, 48, 118};
inline constexpr Rgb kIdleColour{64, 168, 96};
inline constexpr Rgb kUnlitColour{214, 140, 64};  // a note of the file that no chosen window lights
inline constexpr Rgb kDarkColour{196, 30, 58};    // a note that sounds while its key is dark
inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kWhiteRow{247, 247, 247};
inline constexpr Rgb kBlackRow{228, 229, 234};
inline constexpr Rgb kLane{252, 248, 242};
inline constexpr Rgb kRowLine{208, 208, 212};
inline constexpr Rgb kGridLine{190, 192, 204};
inline constexpr Rgb kBarLine{150, 152, 170};
inline constexpr Rgb kBeatLine{214, 216, 226};
inline constexpr Rgb kText{32, 32, 36};
inline constexpr Rgb kFaintText{110, 110, 118};
inline constexpr Rgb kIdleTrack{234, 234, 236};
inline constexpr Rgb kEndLine{196, 70, 60};
inline constexpr Rgb kCursor{208, 58, 44};
inline constexpr Rgb kOctaveLine{150, 152, 166};

// The colours by name: the page gets each as a CSS variable and in its song data.
struct NamedColour {
    const char* name;
    Rgb colour;
};
inline constexpr std::array<NamedColour, 19> kPalette{{
    {"held", kHeldColour}, {"onset", kOnsetColour}, {"idle", kIdleColour}, {"unlit", kUnlitColour}, {"dark", kDarkColour},
    {"background", kBackground}, {"whiteRow", kWhiteRow}, {"blackRow", kBlackRow}, {"lane", kLane}, {"grid", kGridLine},
    {"bar", kBarLine}, {"beat", kBeatLine}, {"text", kText}, {"faintText", kFaintText}, {"idleTrack", kIdleTrack},
    {"end", kEndLine}, {"cursor", kCursor}, {"octaveLine", kOctaveLine}, {"rowLine", kRowLine}}};

// A held key's colour on the page's roll, by the MIDI channel of the note that lit it (index 0 is
// channel 1, the PNG's one colour); channel 10, General MIDI's drums, is a grey of its own.
inline constexpr std::array<Rgb, 16> kChannelColours{{
    kHeldColour, {0, 150, 136}, {142, 68, 173}, {120, 140, 30}, {214, 72, 120}, {23, 150, 200}, {150, 100, 40},
    {100, 110, 220}, {190, 150, 0}, {84, 84, 92}, {180, 60, 180}, {40, 120, 100}, {170, 80, 60}, {80, 80, 160},
    {110, 160, 40}, {150, 40, 90}}};

// The roll's tick steps in seconds; the step is the smallest that leaves kTickMinPixels between labels.
inline constexpr std::array<double, 18> kTickSteps{0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
inline constexpr double kTickMinPixels = 64.0;

inline double tickStep(double pixelsPerSecond) {
    for (double step : kTickSteps)
        if (step * pixelsPerSecond >= kTickMinPixels) return step;
    return kTickSteps.back();
}

// A moment on the time axis as the clock writes it: m:ss, or h:mm:ss from an hour on, with the
// decimals that the step needs (none from a second on, one from a tenth, else two).
inline std::string timeLabel(double seconds, double step) {
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
    const int64_t scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
    const int64_t units = std::llround(std::max(seconds, 0.0) * double(scale));
    const int64_t whole = units / scale, hours = whole / 3600, minutes = whole / 60 % 60, secs = whole % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)hours, (long long)minutes, (long long)secs);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)minutes, (long long)secs);
    std::string label = text;
    if (decimals > 0) {
        std::snprintf(text, sizeof text, ".%0*lld", decimals, (long long)(units % scale));
        label += text;
    }
    return label;
}

// Bars and beats: beat lines when beats are at least kBeatMinPixels apart; bar lines, and bar numbers,
// every barStride bars (1, 2, 4, 8, ...: the fewest that leave kBarMinPixels, kBarLabelMinPixels).
inline constexpr double kBeatMinPixels = 10.0;
inline constexpr double kBarMinPixels = 14.0;
inline constexpr double kBarLabelMinPixels = 40.0;

inline int barStride(double barPixels, double minPixels) {
    int stride = 1;
    while (stride < (1 << 24) && stride * barPixels < minPixels) stride *= 2;
    return stride;
}

// Where a label of the given width starts when it would start at x: moved inside [left, right], so that
// no label is cut at either edge. The caller leaves out a label that comes within kLabelGap of the one
// before.
inline constexpr double kLabelGap = 6.0;
inline double placeLabel(double x, double width, double left, double right) {
    return std::max(left, std::min(x, right - width));
}

}  // namespace yppreview
