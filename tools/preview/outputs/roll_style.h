// The piano roll's colours and its time axis rule, shared by the PNG and the keyboard page (which the
// writer hands them to), so that both look and read the same.
#pragma once

#include <array>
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

inline constexpr Rgb kHeldColour{46, 112, 204};
inline constexpr Rgb kOnsetColour{14, 48, 118};
inline constexpr Rgb kIdleColour{64, 168, 96};
inline constexpr Rgb kUnlitColour{214, 140, 64};  // a note of the file that no chosen window lights
inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kWhiteRow{247, 247, 247};
inline constexpr Rgb kBlackRow{228, 229, 234};
inline constexpr Rgb kLane{252, 248, 242};
inline constexpr Rgb kRowLine{208, 208, 212};
inline constexpr Rgb kGridLine{190, 192, 204};
inline constexpr Rgb kText{32, 32, 36};
inline constexpr Rgb kFaintText{110, 110, 118};
inline constexpr Rgb kIdleTrack{234, 234, 236};
inline constexpr Rgb kEndLine{196, 70, 60};
inline constexpr Rgb kCursor{208, 58, 44};
inline constexpr Rgb kOctaveLine{150, 152, 166};

// The roll's tick steps in seconds; the step is the smallest that leaves kTickMinPixels between labels.
inline constexpr std::array<double, 18> kTickSteps{0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
inline constexpr double kTickMinPixels = 64.0;

inline double tickStep(double pixelsPerSecond) {
    for (double step : kTickSteps)
        if (step * pixelsPerSecond >= kTickMinPixels) return step;
    return kTickSteps.back();
}

}  // namespace yppreview
