/*
 * Runs one plug-in instance and the note gate model side by side and reports the first difference
 * in words. Each step advances both, then checkCalls compares the host calls; a block also
 * compares the output arena with `expected`, bit for bit. The two arrays share one indexing, with
 * `start` giving each output's sample 0, and both hold the unwritten pattern between steps that
 * succeed. A random message generator supplies input that stays mostly near the key window.
 */
#include "tests/modelled_instance.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tests/plugin_fixture.h"

namespace yptest {

namespace {

// Levels are compared as bits because float comparison would accept -0.0 for 0.0 and would never
// match a NaN with itself.
uint32_t bitsOf(float sample) {
    uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits;
}

const char* opcodeName(int32_t opcode) {
    switch (static_cast<yp::HostOpcode>(opcode)) {
        case yp::HostOpcode::ReportPinState: return "ReportPinState";
        case yp::HostOpcode::QueryClock: return "QueryClock";
        case yp::HostOpcode::EmitMidi: return "EmitMidi";
        case yp::HostOpcode::QueryPinWord: return "QueryPinWord";
        case yp::HostOpcode::Idle: return "Idle";
        case yp::HostOpcode::QueryPinCount: return "QueryPinCount";
        case yp::HostOpcode::ProcessEntryChanged: return "ProcessEntryChanged";
    }
    return "unknown opcode";
}

std::string describe(const yphost::HostCall& call, const yp::PluginRecord* own) {
    std::ostringstream text;
    text << opcodeName(call.opcode) << "(" << call.index << ", " << call.value << ", " << call.ptr << ")";
    if (call.record != own) text << " for another record";
    return text.str();
}

}  // namespace

// Lays out the arena before the outputs are connected, since the buffer addresses point into it
// and resizing it later could move them. An invalid instance returns early, with the arena and
// `start` still empty.
ModelledInstance::ModelledInstance(int32_t pinCount, int16_t octaveBase, int32_t samples, OutputLayout layout,
                                   int32_t clockNext, int32_t clockStep)
    : instance(host, plugin()), pins(pinCount), maxSamples(samples) {
    host.clockNext = clockNext;
    host.clockStep = clockStep;
    if (!instance.valid()) return;
    size_t span = 0;
    // With 100 samples and Apart, output 0 takes floats 16 to 115 and output 1 starts at 132,
    // which leaves 16 guard floats between them. Shared starts all of them at 16; Strided moves
    // each on by the stride alone, so ranges may overlap. `span` ends up at the furthest end,
    // whichever output has it.
    for (int k = 0; k < ypmodel::kKeys; ++k) {
        size_t at = kGuard;
        if (layout.kind == OutputLayout::Kind::Apart) at += static_cast<size_t>(k) * (static_cast<size_t>(samples) + kGuard);
        if (layout.kind == OutputLayout::Kind::Strided) at += static_cast<size_t>(k) * static_cast<size_t>(layout.stride);
        start.push_back(at);
        span = std::max(span, at + static_cast<size_t>(samples));
    }
    arena.resize(span + kGuard);
    expected.assign(arena.size(), yphost::kUnwrittenSample);
    clearArena();
    instance.connect();
    for (int k = 0; k < ypmodel::kKeys; ++k) instance.setOutputBuffer(k, arena.data() + start[k]);
    setOctave(octaveBase);
}

void ModelledInstance::clearArena() {
    const uint32_t pattern = yphost::kUnwrittenSample;
    for (float& sample : arena) std::memcpy(&sample, &pattern, sizeof pattern);
}

void ModelledInstance::setOctave(int16_t value) {
    instance.setOctaveValue(value);
    model.octaveBase = value;
}

// Returns "" on a match. The recorded calls are cleared either way, so a mismatch isn't reported
// again by the next step.
std::string ModelledInstance::checkCalls(const std::vector<yphost::HostCall>& want, const char* step) {
    std::string problem;
    if (host.calls != want) {
        std::ostringstream text;
        text << step << " made " << host.calls.size() << " host calls where the model of the module makes " << want.size();
        const size_t common = std::min(host.calls.size(), want.size());
        // Finds the first call that differs. If one list is merely longer, `first` stops at the
        // end of the shorter: with 3 calls made and 2 wanted, the text names call 3 and gives no
        // counterpart.
        size_t first = 0;
        while (first < common && host.calls[first] == want[first]) ++first;
        if (first < host.calls.size()) text << "; call " << first + 1 << " was " << describe(host.calls[first], record());
        if (first < want.size()) text << (first < host.calls.size() ? " where the model makes " : "; the model makes ")
                                      << describe(want[first], record());
        problem = text.str();
    }
    host.clearCalls();
    return problem;
}

std::string ModelledInstance::open(int32_t pinCount) {
    pins = pinCount;
    host.pinCount = pinCount;
    host.clearCalls();
    // True only for the first Open the model sees, which is when a ProcessEntryChanged call is
    // expected as well as the pin count query.
    const bool first = model.open(pinCount, true);
    if (instance.open() != 0) return "Open answered other than 0";
    return checkCalls(ypmodel::openCalls(record(), first), "Open");
}

std::string ModelledInstance::midi(int32_t clock, uint32_t word) {
    host.clearCalls();
    // Worked out before the message is sent, because the expected clock values start from
    // host.clockNext as it stands before this step.
    const auto want = ypmodel::midiCalls(record(), model.builtPins, clock, word, host.clockNext, host.clockStep);
    model.midi(word);
    instance.midi(clock, word);
    std::ostringstream step;
    step << "message 0x" << std::hex << std::uppercase << word;
    return checkCalls(want, step.str().c_str());
}

std::string ModelledInstance::block(int32_t firstSample, int32_t count) {
    host.clearCalls();
    instance.process(firstSample, count);
    std::ostringstream step;
    step << "a block of " << count << " samples from sample " << firstSample;
    // The short circuit keeps the model's hold counter still until Open. After a note sets it to
    // 10, nine blocks expect no call and the tenth expects Idle. An empty block counts too.
    std::string problem = checkCalls(ypmodel::blockCalls(record(), model.opened && model.block()), step.str().c_str());
    if (!problem.empty()) return problem;

    // What the plain order writes: for each sample, outputs 0 to 11.
    const bool writes = model.opened && count > 0;
    // Where ranges overlap, the last write in this order stays. With a stride of 1, float 17 is
    // sample 0 of output 1 and sample 1 of output 0; the latter is written later, so output 0's
    // level is expected. In the Shared layout output 11 wins everywhere.
    if (writes)
        for (int32_t i = 0; i < count; ++i)
            for (int k = 0; k < ypmodel::kKeys; ++k)
                expected[start[k] + static_cast<size_t>(firstSample + i)] = model.levelBits(k);
    // Covers the whole arena, so a write into a guard zone or outside the block shows up as well
    // as a wrong level. Stops at the first difference.
    for (size_t at = 0; at < arena.size() && problem.empty(); ++at) {
        if (bitsOf(arena[at]) == expected[at]) continue;
        std::ostringstream text;
        text << step.str() << " left " << levelText(bitsOf(arena[at])) << " at float " << at << " of the host's memory, where the model of "
             << "the module gives " << levelText(expected[at]);
        for (int k = 0; k < ypmodel::kKeys; ++k)
            if (at >= start[k] && at < start[k] + static_cast<size_t>(maxSamples)) {
                text << " (" << outputName(k) << ", sample " << at - start[k] << ")";  // the first buffer that holds it
                break;
            }
        problem = text.str();
    }
    // Puts both arrays back to the unwritten pattern, so that samples the next block fails to
    // write can't pass on levels left by this one. In `expected` only the ranges just filled need
    // it.
    if (writes) {
        for (int k = 0; k < ypmodel::kKeys; ++k) {
            const size_t from = start[k] + static_cast<size_t>(firstSample);
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(from),
                      expected.begin() + static_cast<std::ptrdiff_t>(from + static_cast<size_t>(count)),
                      yphost::kUnwrittenSample);
        }
        clearArena();
    }
    return problem;
}

uint32_t randomMessage(Random& random, int16_t octaveBase) {
    const uint32_t nibble = random.below(8);
    const uint32_t channel = random.below(16);
    // Offsets run from -1 to 12, one note beyond each end of the twelve-key window: base 36 gives
    // notes 35 to 48. The mask wraps -1 to 255, so the value still fits a data byte.
    const uint32_t near = static_cast<uint32_t>(octaveBase + static_cast<int32_t>(random.below(14)) - 1) & 0xFF;
    switch (nibble) {
        case 0:
        case 1:
        case 2:
            // A quarter of the note-ons have velocity 0, which the model treats as a note off.
            return midiWord(0x90 | channel, near, random.below(4) == 0 ? 0 : 1 + random.below(127));
        case 3:
        case 4:
            return midiWord(0x80 | channel, near, random.below(128));
        case 5:
            return midiWord(0xB0 | channel, random.below(2) ? 123 : random.below(128), random.below(128));
        case 6:
            // The random top byte exercises forwarding, where the model expects bits 24-31 to be
            // dropped for anything but system messages.
            return midiWord(0xC0 | channel, random.below(128), 0, random.below(256));
        default:
            return random.word();
    }
}

}  // namespace yptest
