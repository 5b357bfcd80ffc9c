// Plays a list of time-stamped MIDI messages through a chain of instances of the plug-in, as a
// sample-accurate host plays a patch: fixed blocks, each split at the clocks of the events inside it;
// the MIDI Out of each instance feeds the MIDI In of the next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "notegate/pin_layout.h"
#include "tools/common/expected.h"
#include "tools/midi/midi_file.h"

namespace yppreview {

struct TimedMessage {
    int64_t clock;  // sample clock
    uint32_t word;  // short message word as the module takes it
};

// What the player delivers from a MIDI file: its channel messages, in file order.
struct Schedule {
    std::vector<TimedMessage> messages;
    uint64_t sysexEvents = 0;  // counted, not delivered
    uint64_t metaEvents = 0;   // counted, not delivered
    int64_t endClock = 0;      // the file's length (its last event, end-of-track included) in samples
};
Schedule scheduleFrom(const ypmidi::MidiFile& file, double sampleRate);

struct PlaySettings {
    int32_t sampleRate = 48000;
    int32_t blockSize = 256;
    std::vector<int> octaves{3};  // one instance per Octave choice (0..11), chained in this order
    double tailSeconds = 0.5;   // played after the first idle notice that follows the last message
    double maxIdleWait = 10.0;  // seconds played at most waiting for that notice
};

// The clock at which play stops for a schedule when the idle notice comes at the latest: used to
// refuse songs whose clocks would not fit the module's 32-bit clock.
int64_t latestEndClock(const Schedule& schedule, const PlaySettings& settings);

// The problems that a check found: how many, and the first of them in words.
class ProblemTally {
public:
    bool allMatched() const { return problems == 0; }
    const std::string& firstProblem() const { return first; }

protected:
    void problem(const std::string& what) {
        if (problems++ == 0) first = what;
    }

    uint64_t problems = 0;
    std::string first;
};

// Checks what the module forwards on its MIDI output against what was delivered: one forward per
// delivered message, at the message's clock, with bits 24-31 cleared except for system messages.
class ForwardCheck : public ProblemTally {
public:
    void delivering(int64_t clock, uint32_t word);  // before a message is delivered
    // An EmitMidi call. Every message of every hop comes through here: a forward as it should be costs
    // a few comparisons, and only a wrong one is put in words.
    void forwarded(int64_t clock, uint32_t word) {
        if (inDelivery && forwardsThisDelivery == 0 && word == expectedWord && clock == expectedClock)
            forwardsThisDelivery = 1;
        else
            wrongForward(clock, word);
    }
    // After the delivery returned.
    void delivered() {
        if (inDelivery && forwardsThisDelivery == 0) notForwarded();
        inDelivery = false;
    }

    uint64_t deliveredCount() const { return deliveries; }
    std::string summary() const;  // one line

    static uint32_t expectedForward(uint32_t word) { return (word & 0xF0) == 0xF0 ? word : word & 0x00FFFFFF; }

private:
    [[gnu::noinline]] void wrongForward(int64_t clock, uint32_t word);
    [[gnu::noinline]] void notForwarded();

    bool inDelivery = false;
    int64_t expectedClock = 0;
    uint32_t expectedWord = 0;
    int forwardsThisDelivery = 0;
    uint64_t deliveries = 0;
};

// Checks what leaves the MIDI Out of the chain's last instance against the file: each of its
// messages once, at its clock, in order, as the module forwards it (bits 24-31 cleared but for
// system messages). Holds the expected list by reference while the play runs.
class ChainEndCheck : public ProblemTally {
public:
    void expect(const std::vector<TimedMessage>& messages) { expected = &messages; }
    void left(int64_t clock, uint32_t word) {
        if (expected != nullptr && next < expected->size() && clock == (*expected)[next].clock &&
            word == ForwardCheck::expectedForward((*expected)[next].word)) {
            ++next;
            ++matched;
        } else {
            wrongLeft(clock, word);
        }
    }
    void finished();  // at the end of play: the messages that never left count as problems

    uint64_t matchedCount() const { return matched; }
    std::string summary() const;  // one line

private:
    [[gnu::noinline]] void wrongLeft(int64_t clock, uint32_t word);

    const std::vector<TimedMessage>* expected = nullptr;
    size_t next = 0;
    uint64_t matched = 0;
};

// Which samples of a call's range held the unwritten pattern (yphost::kUnwrittenSample) when the call
// began, so that a sample the module leaves unwritten shows as neither level.
enum class Armed : uint8_t {
    whole,  // every sample
    ends,   // the first and the last; the others hold what the buffer held before
};

// One processEntry call of one instance, as its observer sees it right after the call.
struct RenderedCall {
    int64_t clock = 0;         // the song's clock at the call's first sample
    int32_t firstSample = 0;   // within the block
    int32_t count = 0;
    std::array<const float*, yp::pins::kKeys> outputs{};  // the twelve outputs at firstSample
    Armed armed = Armed::whole;
    uint32_t idleNotices = 0;  // Idle calls made during the call
};

class PlayObserver {
public:
    virtual ~PlayObserver() = default;
    virtual void rendered(const RenderedCall& call) = 0;
};

// What one instance of the chain did.
struct InstanceResult {
    int octave = 0;
    std::map<int32_t, uint64_t> callsByOpcode;
    ForwardCheck forwards;  // its MIDI Out against what it was delivered: the hop to the next instance
    uint64_t processCalls = 0;
};

struct PlayResult {
    std::vector<InstanceResult> instances;  // in chain order
    ChainEndCheck chainEnd;
    uint64_t blocks = 0;
    int64_t endClock = 0;  // samples played
};

// Called every 64 blocks from the first; the play stops, failing with "stopped", when it answers false.
using ProgressFn = std::function<bool(int64_t clock, int64_t plannedEnd)>;

// One instance per entry of settings.octaves, each with its own host record, all writing one set of
// twelve buffers in turn: SetSampleRate, SetBlockSize, the pins described and connected, Open; then the
// blocks; Close.
// The file's messages go to the first instance; whatever an instance sends out of its MIDI Out goes to
// the next as a Midi event at the clock it was sent with, before that instance renders again. Every
// instance is split at every clock at which any instance gets an event. observers[i] sees instance i.
// Fails when the module makes no instance or is not the note gate module.
yptool::Expected<PlayResult> play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                          std::span<PlayObserver* const> observers, const ProgressFn& progress = {});
// One instance (settings.octaves holds one choice).
yptool::Expected<PlayResult> play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                          PlayObserver& observer, const ProgressFn& progress = {});

const char* hostOpcodeName(int32_t opcode);  // null for a code the host does not know

}  // namespace yppreview
