// One instance of the plug-in file with a host, an arena of output buffers and a note gate model of
// its own, checked against the model after every step: the host calls, and every sample of the arena,
// guard zones included. A step answers "" or what went wrong, so that a check on another thread can
// carry its first failure home.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "tests/note_gate_model.h"

namespace yptest {

// Where the twelve outputs write in the arena: each in a range of its own, all at one place, or each
// `stride` samples after the one before (ranges that overlap in part when stride < the block).
struct OutputLayout {
    enum class Kind { Apart, Shared, Strided } kind = Kind::Apart;
    int32_t stride = 0;
};

class ModelledInstance {
public:
    static constexpr int32_t kGuard = 16;  // unwritten samples before and after the outputs' ranges

    // Blocks may write samples 0 to maxSamples - 1 of each output. clockNext and clockStep make this
    // host's clock answers its own.
    ModelledInstance(int32_t pinCount, int16_t octaveBase, int32_t maxSamples, OutputLayout layout = {},
                     int32_t clockNext = 1000, int32_t clockStep = 1);

    bool valid() const { return instance.valid(); }
    const yp::PluginRecord* record() const { return instance.record(); }

    std::string open(int32_t pinCount);
    std::string open() { return open(pins); }
    std::string midi(int32_t clock, uint32_t word);
    // A block of count samples from firstSample (0 <= firstSample, firstSample + count <= maxSamples
    // when count > 0).
    std::string block(int32_t firstSample, int32_t count);
    void setOctave(int16_t value);
    // Back to the unwritten pattern, after steps that the model did not follow.
    void clearArena();

    const ypmodel::NoteGateModel& state() const { return model; }
    ypmodel::NoteGateModel& modelState() { return model; }

    yphost::RecordingHost host;
    yphost::Instance instance;

private:
    std::string checkCalls(const std::vector<yphost::HostCall>& expected, const char* step);

    ypmodel::NoteGateModel model;
    int32_t pins;
    int32_t maxSamples;
    std::vector<float> arena;
    std::vector<size_t> start;  // each output's sample 0 in the arena
    std::vector<uint32_t> expected;
};

// A small deterministic generator (xorshift64*), so that a failure repeats.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed != 0 ? seed : 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() >> 32) % n; }
    uint32_t word() { return static_cast<uint32_t>(next() >> 32); }

private:
    uint64_t state;
};

// A message for an instance whose window starts at octaveBase: mostly notes in or next to the window
// and controllers, now and then any word.
uint32_t randomMessage(Random& random, int16_t octaveBase);

}  // namespace yptest
