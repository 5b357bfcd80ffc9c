/*
 * Lays out a file's beats as runs of equal spacing, measured in samples. The time signatures are
 * gathered first, in tick order; each is then stepped through beat by beat up to the next one,
 * with every tick converted through the file's tempo map. A beat lengthens the current run while
 * the spacing holds and opens a new run otherwise.
 */
#include "tools/preview/analysis/meter.h"

#include <cmath>

namespace yppreview {
namespace {

struct TimeSignature {
    int64_t tick = 0;
    int beatsPerBar = 4;
    int64_t beatTicks = 0;
};

// The file's time signatures (meta event 0x58: numerator, then the denominator as a power of two), the
// last of several at one tick, 4/4 from tick 0 unless the file sets one there.
std::vector<TimeSignature> timeSignatures(const ypmidi::MidiFile& file) {
    const int64_t quarter = file.division.ticksPerQuarter;
    std::vector<TimeSignature> signatures{{0, 4, quarter}};
    for (const ypmidi::Event& event : file.events) {
        // A numerator of 0 is skipped because the bar arithmetic divides by it.
        if (!event.isMeta(0x58) || event.payload.size() < 2 || event.payload[0] == 0 || event.payload[1] > 6) continue;
        // With 480 ticks to the quarter and a power of 3, a beat is 480 * 4 / 8 = 240 ticks. The
        // floor of 1 keeps the beat loop moving forward.
        const int64_t beatTicks = std::max<int64_t>(std::llround(double(quarter) * 4.0 / double(1 << event.payload[1])), 1);
        const TimeSignature signature{event.tick, event.payload[0], beatTicks};
        // A signature at tick 0 replaces the default 4/4 here, as it shares that entry's tick.
        if (signatures.back().tick == event.tick) signatures.back() = signature;
        else signatures.push_back(signature);
    }
    return signatures;
}

}  // namespace

std::vector<BeatRun> beatRuns(const ypmidi::MidiFile& file, int32_t sampleRate, int64_t end) {
    if (file.division.isSmpte() || file.division.ticksPerQuarter == 0) return {};
    const std::vector<TimeSignature> signatures = timeSignatures(file);
    auto sampleAt = [&](int64_t tick) { return file.secondsAt(tick) * sampleRate; };
    std::vector<BeatRun> runs;
    int64_t beats = 0;
    int bar = 1;
    for (size_t s = 0; s < signatures.size(); ++s) {
        const TimeSignature& signature = signatures[s];
        const int64_t until = s + 1 < signatures.size() ? signatures[s + 1].tick : INT64_MAX;
        int64_t beat = 0;
        for (int64_t tick = signature.tick; tick < until; tick += signature.beatTicks, ++beat) {
            const double at = sampleAt(tick);
            if (at >= double(end)) return runs;
            // Too many beats give an empty result rather than a shortened list.
            if (++beats > kMaxBeats) return {};
            const double step = sampleAt(tick + signature.beatTicks) - at;
            BeatRun* run = runs.empty() ? nullptr : &runs.back();
            // The first beat of a signature always opens a run. Later ones must match both the
            // run's step and the position predicted from its start, so small differences cannot
            // add up unnoticed.
            const bool continues = run != nullptr && beat > 0 && std::abs(step - run->step) <= 1e-6 * run->step &&
                                   std::abs(run->from + run->beats * run->step - at) <= 1e-6 * run->step;
            if (continues) {
                ++run->beats;
                continue;
            }
            // In 4/4, beat 9 counted from 0 lies two bars after the signature's first bar, at
            // index 1 within its bar.
            runs.push_back({at, step, 1, signature.beatsPerBar, bar + int(beat / signature.beatsPerBar),
                            int(beat % signature.beatsPerBar)});
        }
        // The next signature starts a bar of its own, after the last one begun here.
        bar += int((beat + signature.beatsPerBar - 1) / signature.beatsPerBar);
    }
    return runs;
}

}  // namespace yppreview
