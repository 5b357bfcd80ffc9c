#include "tools/preview/player/player.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace yppreview {
namespace {

using yp::HostOpcode;

int64_t roundUpTo(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

int64_t samplesOf(double seconds, int32_t rate) { return int64_t(std::ceil(seconds * rate)); }

// Where the file's content ends: its length, or just past its last message if that is later.
int64_t contentEnd(const Schedule& schedule) {
    const int64_t afterLast = schedule.messages.empty() ? 0 : schedule.messages.back().clock + 1;
    return std::max(schedule.endClock, afterLast);
}

std::string hexWord(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(word));
    return text;
}

// Checks that the module describes the note gate module's pins: Octave with a value, twelve gate streams.
std::string checkPins(const std::vector<yp::PinProperties>& pins) {
    using namespace yp::pins;
    if (pins.size() < size_t(kPinCount))
        return "not the note gate module: it describes " + std::to_string(pins.size()) + " pins, " +
               std::to_string(kPinCount) + " needed";
    if (pins[kOctave].valueAddress == nullptr || pins[kOctave].kind != int32_t(yp::PinKind::Enumerated))
        return "not the note gate module: pin " + std::to_string(kOctave) + " is no Octave choice";
    for (size_t pin = kFirstGate; pin < size_t(kPinCount); ++pin)
        if (pins[pin].valueAddress == nullptr || pins[pin].direction != 1 ||
            pins[pin].kind != int32_t(yp::PinKind::Stream))
            return "not the note gate module: pin " + std::to_string(pin) + " is no gate output stream";
    return {};
}

}  // namespace

Schedule scheduleFrom(const yphost::smf::MidiFile& file, double sampleRate) {
    Schedule schedule;
    for (const auto& event : file.events) {
        switch (event.kind) {
            case yphost::smf::EventKind::channel:
                schedule.messages.push_back(
                    {yphost::smf::secondsToSamples(event.seconds, sampleRate), event.shortMessage()});
                break;
            case yphost::smf::EventKind::sysex:
                ++schedule.sysexEvents;
                break;
            case yphost::smf::EventKind::meta:
                ++schedule.metaEvents;
                break;
        }
    }
    schedule.endClock = yphost::smf::secondsToSamples(file.lengthSeconds, sampleRate);
    return schedule;
}

int64_t latestEndClock(const Schedule& schedule, const PlaySettings& settings) {
    const int64_t block = settings.blockSize;
    return roundUpTo(contentEnd(schedule), block) + roundUpTo(samplesOf(settings.maxIdleWait, settings.sampleRate), block) +
           roundUpTo(samplesOf(settings.tailSeconds, settings.sampleRate), block) + block;
}

uint32_t ForwardCheck::expectedForward(uint32_t word) {
    return (word & 0xF0) == 0xF0 ? word : word & 0x00FFFFFF;
}

void ForwardCheck::delivering(int64_t clock, uint32_t word) {
    inDelivery = true;
    expectedClock = clock;
    expectedWord = expectedForward(word);
    forwardsThisDelivery = 0;
    ++deliveries;
}

void ForwardCheck::forwarded(int64_t clock, uint32_t word) {
    if (!inDelivery) {
        problem("a forward of " + hexWord(word) + " at sample " + std::to_string(clock) + " came outside any delivery");
        return;
    }
    // Named only when it is a problem: every message of every hop comes through here.
    auto which = [&] {
        return "message " + std::to_string(deliveries) + " (" + hexWord(expectedWord) + " at sample " +
               std::to_string(expectedClock) + ")";
    };
    if (++forwardsThisDelivery > 1)
        problem(which() + " was forwarded more than once");
    else if (word != expectedWord)
        problem(which() + " was forwarded as " + hexWord(word));
    else if (clock != expectedClock)
        problem(which() + " was forwarded at sample " + std::to_string(clock));
}

void ForwardCheck::delivered() {
    if (inDelivery && forwardsThisDelivery == 0)
        problem("message " + std::to_string(deliveries) + " (" + hexWord(expectedWord) + " at sample " +
                std::to_string(expectedClock) + ") was not forwarded");
    inDelivery = false;
}

std::string ForwardCheck::summary() const {
    if (problems == 0)
        return "forwarded MIDI: all " + std::to_string(deliveries) +
               " delivered messages came back once each, unchanged, at their own clock, in order";
    return "forwarded MIDI: " + std::to_string(problems) + " problems in " + std::to_string(deliveries) +
           " delivered messages; first: " + first;
}

void ChainEndCheck::left(int64_t clock, uint32_t word) {
    if (expected == nullptr || next >= expected->size()) {
        problem(hexWord(word) + " at sample " + std::to_string(clock) + " left the chain after all of the file's messages");
        return;
    }
    const TimedMessage& want = (*expected)[next++];
    const uint32_t wantWord = ForwardCheck::expectedForward(want.word);
    if (word == wantWord && clock == want.clock) {
        ++matched;
        return;
    }
    problem("message " + std::to_string(next) + " (" + hexWord(wantWord) + " at sample " + std::to_string(want.clock) +
            ") left the chain as " + hexWord(word) + " at sample " + std::to_string(clock));
}

void ChainEndCheck::finished() {
    if (expected != nullptr && next < expected->size()) {
        const TimedMessage& want = (*expected)[next];
        const size_t missing = expected->size() - next;
        const std::string what = std::to_string(missing) + " of the file's messages never left the chain, the first: message " +
                                 std::to_string(next + 1) + " (" + hexWord(ForwardCheck::expectedForward(want.word)) +
                                 " at sample " + std::to_string(want.clock) + ")";
        problem(what);
        problems += missing - 1;
    }
    expected = nullptr;
}

std::string ChainEndCheck::summary() const {
    if (problems == 0)
        return "end of the chain: all " + std::to_string(matched) +
               " of the file's messages left the last instance once each, at their clock, in order";
    return "end of the chain: " + std::to_string(problems) + " problems; first: " + first;
}

namespace {

// One instance of the chain as a host holds it: its own host record and buffers, and the events that
// the instance before it sent, by clock, waiting for delivery.
struct Link {
    explicit Link(const yphost::PluginLibrary& library) : instance(host, library) {}

    yphost::RecordingHost host;
    yphost::Instance instance;
    std::deque<TimedMessage> inbox;
    std::array<const float*, yp::pins::kKeys> outputs{};
    bool settled = false;  // idle since its last event, with nothing left to deliver anywhere

    void post(const TimedMessage& message) {
        if (inbox.empty() || inbox.back().clock <= message.clock) {
            inbox.push_back(message);
            return;
        }
        const auto at = std::upper_bound(inbox.begin(), inbox.end(), message.clock,
                                         [](int64_t clock, const TimedMessage& m) { return clock < m.clock; });
        inbox.insert(at, message);
    }
};

}  // namespace

PlayResult play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                std::span<PlayObserver* const> observers, const ProgressFn& progress) {
    PlayResult result;
    const size_t chain = settings.octaves.size();
    if (chain == 0 || observers.size() != chain) {
        result.error = "the chain needs one observer per instance, and at least one instance";
        return result;
    }
    const int32_t block = settings.blockSize;
    const std::vector<TimedMessage>& messages = schedule.messages;
    size_t next = 0;      // the file's next message, for the first instance
    size_t queued = 0;    // events waiting in the inboxes
    size_t settled = 0;   // instances idle since their last event, with nothing left to deliver

    const int64_t end = roundUpTo(contentEnd(schedule), block);
    const int64_t tail = samplesOf(settings.tailSeconds, settings.sampleRate);
    int64_t segmentFrom = 0, segmentTo = 0;
    bool inProcess = false;
    int64_t stopAt = -1;  // the tail's end, set once every instance has been idle after its last event

    std::vector<std::unique_ptr<Link>> links;
    result.instances.resize(chain);
    for (size_t i = 0; i < chain; ++i) {
        links.push_back(std::make_unique<Link>(library));
        Link& link = *links.back();
        result.instances[i].octave = settings.octaves[i];
        link.host.keepCalls = false;
        link.host.clockStep = 0;  // QueryClock answers the clock of the event being delivered
        link.host.onCall = [&, i](const yphost::HostCall& call) {
            if (call.opcode == int32_t(HostOpcode::EmitMidi)) {
                const TimedMessage sent{int64_t(call.ptr), uint32_t(call.value)};
                result.instances[i].forwards.forwarded(sent.clock, sent.word);
                if (i + 1 < chain) {
                    links[i + 1]->post(sent);
                    ++queued;
                } else {
                    result.chainEnd.left(sent.clock, sent.word);
                }
                return;
            }
            if (call.opcode != int32_t(HostOpcode::Idle) || !inProcess) return;
            observers[i]->idleNotice(segmentFrom, segmentTo);
            Link& self = *links[i];
            if (self.settled || next < messages.size() || queued > 0) return;
            self.settled = true;
            if (++settled == chain && stopAt < 0) stopAt = roundUpTo(std::max(segmentTo, end) + tail, block);
        };
        if (!link.instance.valid()) {
            result.error = "makeModule made no instance";
            return result;
        }
        link.instance.setSampleRate(float(settings.sampleRate));
        link.instance.setBlockSize(block);
        link.instance.connect();
        result.error = checkPins(link.instance.pinDescriptions());
        if (!result.error.empty()) return result;
        link.instance.setOctaveChoice(settings.octaves[i]);
        link.instance.allocateOutputs(size_t(block));
        link.instance.open();
    }

    auto deliver = [&](size_t i, const TimedMessage& message) {
        Link& link = *links[i];
        if (link.settled) {
            link.settled = false;
            --settled;
        }
        ForwardCheck& forwards = result.instances[i].forwards;
        link.host.clockNext = int32_t(message.clock);
        forwards.delivering(message.clock, message.word);
        link.instance.midi(int32_t(message.clock), message.word);
        forwards.delivered();
    };
    // Every event due by `pos`, in chain order: what an instance forwards at `pos` reaches the next
    // one in the same pass.
    auto deliverDue = [&](int64_t pos) {
        while (next < messages.size() && messages[next].clock <= pos) deliver(0, messages[next++]);
        for (size_t i = 1; i < chain; ++i) {
            std::deque<TimedMessage>& inbox = links[i]->inbox;
            while (!inbox.empty() && inbox.front().clock <= pos) {
                const TimedMessage message = inbox.front();
                inbox.pop_front();
                --queued;
                deliver(i, message);
            }
        }
    };
    auto nextEventClock = [&]() {
        int64_t clock = next < messages.size() ? messages[next].clock : INT64_MAX;
        for (size_t i = 1; i < chain; ++i)
            if (!links[i]->inbox.empty()) clock = std::min(clock, links[i]->inbox.front().clock);
        return clock;
    };

    const int64_t giveUp = end + roundUpTo(samplesOf(settings.maxIdleWait, settings.sampleRate), block);
    const int64_t planned = end + roundUpTo(tail, block);
    std::vector<float> unwritten(static_cast<size_t>(block));
    for (float& sample : unwritten) std::memcpy(&sample, &yphost::kUnwrittenSample, sizeof sample);
    result.chainEnd.expect(messages);
    int64_t blockStart = 0;
    for (;; blockStart += block) {
        if (next == messages.size() && blockStart >= end && (blockStart >= giveUp || (stopAt >= 0 && blockStart >= stopAt)))
            break;
        if (progress) progress(blockStart, std::max(planned, stopAt));
        const int64_t blockEnd = blockStart + block;
        int64_t pos = blockStart;
        deliverDue(pos);
        while (pos < blockEnd) {
            const int64_t upTo = std::min(blockEnd, nextEventClock());
            const auto first = int32_t(pos - blockStart);
            const auto count = int32_t(upTo - pos);
            segmentFrom = pos;
            segmentTo = upTo;
            for (size_t i = 0; i < chain; ++i) {
                Link& link = *links[i];
                // A sample the module does not write keeps the unwritten pattern. Filled right before
                // the instance's first call of the block, so its buffers are still at hand when the
                // recorder reads them; copied whole, as single stores would cost more than the rendering.
                if (first == 0)
                    for (int k = 0; k < yp::pins::kKeys; ++k)
                        std::memcpy(link.instance.output(k), unwritten.data(), unwritten.size() * sizeof(float));
                for (int k = 0; k < yp::pins::kKeys; ++k) link.outputs[size_t(k)] = link.instance.output(k) + first;
                inProcess = true;
                link.instance.process(first, count);
                inProcess = false;
                ++result.instances[i].processCalls;
                observers[i]->rendered(pos, first, count, link.outputs);
            }
            pos = upTo;
            if (pos < blockEnd) deliverDue(pos);
        }
        ++result.blocks;
    }
    for (size_t i = 0; i < chain; ++i) {
        links[i]->instance.close();
        result.instances[i].callsByOpcode = links[i]->host.countByOpcode;
    }
    result.chainEnd.finished();
    result.endClock = blockStart;
    return result;
}

PlayResult play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                PlayObserver& observer, const ProgressFn& progress) {
    PlayObserver* const observers[] = {&observer};
    return play(library, schedule, settings, std::span<PlayObserver* const>(observers), progress);
}

const char* hostOpcodeName(int32_t opcode) {
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::ReportPinState: return "ReportPinState";
        case HostOpcode::QueryClock: return "QueryClock";
        case HostOpcode::EmitMidi: return "EmitMidi";
        case HostOpcode::QueryPinWord: return "QueryPinWord";
        case HostOpcode::Idle: return "Idle";
        case HostOpcode::QueryPinCount: return "QueryPinCount";
        case HostOpcode::ProcessEntryChanged: return "ProcessEntryChanged";
    }
    return nullptr;
}

}  // namespace yppreview
