// The preview's play against the plug-in's own time for the same work, measured in the same run: the
// 20-minute song of the demo generator and its two message-dense songs, each through eleven chained
// instances (Octaves 0-10) in blocks of 256 samples at 48 kHz.
//
// The play is what the preview times: the chain with its checks and one gate recorder per instance.
// The bound is the plug-in's own share of it: the same calls into the same plug-in file (each
// instance given every message at its clock, then every block split where the play splits it),
// made from a list worked out beforehand with the cheapest host there is (its callback answers the
// pin count and 0 to everything else) and one set of twelve buffers that every instance writes in
// turn, one after the other from a cache line's start, as the play has them. The runs of the two
// alternate, and the fastest of each counts.
//   play_bench [--runs N] [plug-in file]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/gate_rigs.h"
#include "tools/midi/make_demo_midi.h"
#include "tools/midi/midi_file.h"
#include "tools/preview/player/gate_recorder.h"
#include "tools/preview/player/player.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSampleRate = 48000;
constexpr int32_t kBlock = 256;
constexpr int kWindows = 11;

struct Song {
    std::string name;
    yppreview::Schedule schedule;
};

Song songFrom(const std::string& name, const std::vector<uint8_t>& bytes) {
    const yptool::Expected<ypmidi::MidiFile> midi = ypmidi::readMidi(bytes);
    if (!midi) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), midi.error().c_str());
        std::exit(2);
    }
    return {name, yppreview::scheduleFrom(*midi, kSampleRate)};
}

yppreview::PlaySettings settings() {
    yppreview::PlaySettings play;
    play.sampleRate = kSampleRate;
    play.blockSize = kBlock;
    play.octaves.clear();
    for (int octave = 0; octave < kWindows; ++octave) play.octaves.push_back(octave);
    return play;
}

// One play as the preview makes it; its result tells how many blocks the bound replays.
struct PlayRun {
    double seconds;
    yppreview::PlayResult result;
};

PlayRun timePlay(const yphost::PluginLibrary& library, const Song& song) {
    std::vector<yppreview::GateRecorder> recorders(kWindows);
    std::vector<yppreview::PlayObserver*> observers;
    for (yppreview::GateRecorder& recorder : recorders) observers.push_back(&recorder);
    int64_t shown = 0;  // as the preview's progress callback, which does next to nothing when it is told
    const Clock::time_point start = Clock::now();
    yptool::Expected<yppreview::PlayResult> played = yppreview::play(library, song.schedule, settings(), observers, [&](int64_t clock, int64_t) {
        shown = clock;
        return true;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!played) {
        std::fprintf(stderr, "%s: %s\n", song.name.c_str(), played.error().c_str());
        std::exit(2);
    }
    (void)shown;
    return {seconds, std::move(*played)};
}

// The plug-in's calls of one play, in order: a run of messages at one clock for every instance, or a
// segment of a block for every instance.
struct Step {
    bool deliver;
    int32_t a, b;  // deliver: the first message and how many; render: firstSample and sampleCount
};

std::vector<Step> stepsOf(const yppreview::Schedule& schedule, uint64_t blocks) {
    const std::vector<yppreview::TimedMessage>& messages = schedule.messages;
    std::vector<Step> steps;
    size_t next = 0;
    auto deliverDue = [&](int64_t clock) {
        const size_t first = next;
        while (next < messages.size() && messages[next].clock <= clock) ++next;
        if (next > first) steps.push_back({true, int32_t(first), int32_t(next - first)});
    };
    for (uint64_t block = 0; block < blocks; ++block) {
        const int64_t blockStart = int64_t(block) * kBlock, blockEnd = blockStart + kBlock;
        int64_t pos = blockStart;
        deliverDue(pos);
        while (pos < blockEnd) {
            const int64_t upTo = std::min(blockEnd, next < messages.size() ? messages[next].clock : INT64_MAX);
            steps.push_back({false, int32_t(pos - blockStart), int32_t(upTo - pos)});
            pos = upTo;
            if (pos < blockEnd) deliverDue(pos);
        }
    }
    return steps;
}

// The plug-in alone: the instances and the shared buffers, opened outside the timing.
class Bound {
public:
    Bound(const yphost::PluginLibrary& library, const yppreview::Schedule& schedule, uint64_t blocks)
        : schedule(schedule), steps(stepsOf(schedule, blocks)) {
        for (int octave = 0; octave < kWindows; ++octave) {
            instances.push_back(std::make_unique<ypbench::OpenedInstance>(library, int16_t(12 * octave)));
            for (int k = 0; k < 12; ++k) instances.back()->setOutput(k, buffers + k * kBlock);
        }
        for (const Step& step : steps) renderCalls += step.deliver ? 0 : 1;
    }

    double time() {
        const std::vector<yppreview::TimedMessage>& messages = schedule.messages;
        const Clock::time_point start = Clock::now();
        for (const Step& step : steps) {
            if (step.deliver) {
                for (const auto& instance : instances)
                    for (int32_t m = step.a; m < step.a + step.b; ++m) {
                        const yp::ModuleEvent event{int32_t(messages[size_t(m)].clock), int32_t(yp::ModuleEventKind::Midi),
                                                    int32_t(messages[size_t(m)].word), 1, 0};
                        instance->record->eventEntry(instance->module, &event);
                    }
            } else {
                for (const auto& instance : instances) instance->processEntry(instance->module, step.a, step.b);
            }
            ypbench::clobberMemory();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    uint64_t renderCalls = 0;  // per instance

private:
    const yppreview::Schedule& schedule;
    std::vector<Step> steps;
    std::vector<std::unique_ptr<ypbench::OpenedInstance>> instances;
    alignas(64) float buffers[12 * kBlock] = {};
};

}  // namespace

int main(int argc, char** argv) {
    const auto [runs, pluginPath] = ypbench::runsAndPlugin(argc, argv);
    const yphost::PluginLibrary& library = ypbench::plugin(pluginPath);
    const std::vector<Song> songs = {
        songFrom("long song, 20 min", ypmidi::longSongMidiBytes(20)),
        songFrom("busy song: band", ypmidi::busySongMidiBytes(ypmidi::BusySong::band)),
        songFrom("busy song: ballad", ypmidi::busySongMidiBytes(ypmidi::BusySong::ballad)),
    };
    std::printf("\nthe play against the plug-in's own time, %d instances (Octaves 0-%d), blocks of %d samples; fastest of %d "
                "alternating runs\n%-20s %9s %8s %9s %9s %9s %7s %9s\n",
                kWindows, kWindows - 1, kBlock, runs, "song", "messages", "msg/s", "calls", "play s", "bound s", "ratio",
                "real time");
    for (const Song& song : songs) {
        PlayRun first = timePlay(library, song);
        Bound bound(library, song.schedule, first.result.blocks);
        if (bound.renderCalls != first.result.instances.front().processCalls) {
            std::fprintf(stderr, "%s: the bound makes %llu calls per instance, the play %llu\n", song.name.c_str(),
                         static_cast<unsigned long long>(bound.renderCalls),
                         static_cast<unsigned long long>(first.result.instances.front().processCalls));
            return 1;
        }
        double play = first.seconds, alone = bound.time();
        for (int run = 1; run < runs; ++run) {
            play = std::min(play, timePlay(library, song).seconds);
            alone = std::min(alone, bound.time());
        }
        const double songSeconds = double(first.result.endClock) / kSampleRate;
        std::printf("%-20s %9zu %8.1f %9llu %9.3f %9.3f %7.2f %8.0fx\n", song.name.c_str(), song.schedule.messages.size(),
                    double(song.schedule.messages.size()) / songSeconds, static_cast<unsigned long long>(bound.renderCalls),
                    play, alone, play / alone, songSeconds / play);
    }
    std::printf("calls: processEntry calls per instance; ratio: play / bound (1 is the plug-in's own time)\n");
    return 0;
}
