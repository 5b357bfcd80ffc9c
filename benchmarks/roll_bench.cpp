// The piano roll of the 20-minute song of the demo generator through eleven instances (Octaves 0-10),
// the preview's largest picture: the time to draw it, to draw and write it as the preview does (an
// 8-bit palette PNG through zlib, a band of rows at a time), and, from the same run, the time that stb
// takes to write the same picture as an RGB PNG, as the preview did before; with each file's size.
// The runs alternate, and the fastest of each counts.
//   roll_bench [--runs N] [plug-in file]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "benchmarks/gate_rigs.h"
#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_file.h"
#include "tools/preview/analysis/meter.h"
#include "tools/preview/outputs/piano_roll.h"
#include "tools/preview/player/gate_recorder.h"
#include "tools/preview/player/player.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindows = 11;

template <class Body>
double secondsOf(Body body) {
    const Clock::time_point start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string stbPng(const yppreview::Image& image) {
    const std::vector<uint8_t> rgb = image.rgb();
    std::string bytes;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    stbi_write_png_to_func(append, &bytes, image.width, image.height, 3, rgb.data(), image.width * 3);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const auto [runs, pluginPath] = ypbench::runsAndPlugin(argc, argv);
    const yphost::PluginLibrary& library = ypbench::plugin(pluginPath);
    const yptool::Expected<ypmidi::MidiFile> midi = ypmidi::readMidi(ypmidi::longSongMidiBytes(20));
    if (!midi) {
        std::fprintf(stderr, "long song: %s\n", midi.error().c_str());
        return 2;
    }
    const yppreview::Schedule schedule = yppreview::scheduleFrom(*midi, 48000);
    yppreview::PlaySettings settings;
    settings.octaves.clear();
    for (int octave = 0; octave < kWindows; ++octave) settings.octaves.push_back(octave);
    std::vector<yppreview::GateRecorder> recorders(kWindows);
    std::vector<yppreview::PlayObserver*> observers;
    for (yppreview::GateRecorder& recorder : recorders) observers.push_back(&recorder);
    const yptool::Expected<yppreview::PlayResult> played = yppreview::play(library, schedule, settings, observers);
    if (!played) {
        std::fprintf(stderr, "long song: %s\n", played.error().c_str());
        return 2;
    }

    yppreview::SongView view;
    view.title = "long.mid";
    view.settings = "48000 Hz, blocks of 256 samples";
    view.samples = played->endClock;
    view.fileEnd = schedule.endClock;
    for (int w = 0; w < kWindows; ++w)
        view.windows.push_back({w, &recorders[size_t(w)].changes(), &recorders[size_t(w)].idleSpans()});
    view.beats = yppreview::beatRuns(*midi, view.sampleRate, view.samples);  // the bar lines, as the preview draws them
    const yppreview::RollLayout layout = yppreview::rollLayout(view);

    // Drawn a band at a time as rollPng draws it, without the writing.
    auto drawBands = [&] {
        yppreview::Palette palette;
        for (int top = 0; top < layout.height; top += 32) {
            yppreview::Canvas band(layout.width, top, std::min(32, layout.height - top), palette);
            yppreview::drawRoll(band, view, layout);
            ypbench::clobberMemory();
        }
    };
    double draw = 1e300, bands = 1e300, png = 1e300, stb = 1e300;
    size_t pngBytes = 0, stbBytes = 0, colours = 0;
    for (int run = 0; run < runs; ++run) {
        yppreview::Image image;
        draw = std::min(draw, secondsOf([&] { image = yppreview::renderRoll(view, layout); }));
        colours = image.palette.size();
        bands = std::min(bands, secondsOf(drawBands));
        png = std::min(png, secondsOf([&] {
                           const yptool::Expected<std::string> file = yppreview::rollPng(view, layout);
                           pngBytes = file ? file->size() : 0;
                       }));
        stb = std::min(stb, secondsOf([&] { stbBytes = stbPng(image).size(); }));
    }
    std::printf("\nthe piano roll of the 20-minute song, %d windows: %d x %d pixels, %zu colours; fastest of %d alternating runs\n"
                "%-44s %9s %10s\n",
                kWindows, layout.width, layout.height, colours, runs, "", "seconds", "bytes");
    std::printf("%-44s %9.3f\n", "drawing it whole (palette indices)", draw);
    std::printf("%-44s %9.3f\n", "drawing it in bands of 32 rows", bands);
    std::printf("%-44s %9.3f %10zu\n", "drawing and writing it (palette PNG, zlib)", png, pngBytes);
    std::printf("%-44s %9.3f\n", "  of which writing", png - bands);
    std::printf("%-44s %9.3f %10zu\n", "writing the same picture with stb (RGB PNG)", stb, stbBytes);
    std::printf("stb's writing / the palette PNG's: %.1f times the time, %.1f times the size\n", stb / (png - bands),
                double(stbBytes) / double(pngBytes));
    return 0;
}
