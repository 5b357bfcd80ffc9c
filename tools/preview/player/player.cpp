#include "tools/preview/player/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    if (pins.size() < 15)
        return "not the note gate module: it describes " + std::to_string(pins.size()) + " pins, 15 needed";
    if (pins[0].valueAddress == nullptr || pins[0].kind != int32_t(yp::PinKind::Enumerated))
        return "not the note gate module: pin 0 is no Octave choice";
    for (size_t pin = 3; pin < 15; ++pin)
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

void ForwardCheck::problem(const std::string& what) {
    if (problems++ == 0) first = what;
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
    const std::string which = "message " + std::to_string(deliveries) + " (" + hexWord(expectedWord) +
                              " at sample " + std::to_string(expectedClock) + ")";
    if (++forwardsThisDelivery > 1)
        problem(which + " was forwarded more than once");
    else if (word != expectedWord)
        problem(which + " was forwarded as " + hexWord(word));
    else if (clock != expectedClock)
        problem(which + " was forwarded at sample " + std::to_string(clock));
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

PlayResult play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                PlayObserver& observer, const ProgressFn& progress) {
    PlayResult result;
    const int32_t block = settings.blockSize;
    const std::vector<TimedMessage>& messages = schedule.messages;
    size_t next = 0;

    const int64_t end = roundUpTo(contentEnd(schedule), block);
    int64_t segmentFrom = 0, segmentTo = 0;
    bool inProcess = false;
    int64_t stopAt = -1;  // the tail's end, set by the first idle notice after the last message
    yphost::RecordingHost host;
    host.keepCalls = false;
    host.clockStep = 0;  // QueryClock answers the current clock, set before each delivery
    host.onCall = [&](const yphost::HostCall& call) {
        if (call.opcode == int32_t(HostOpcode::EmitMidi)) result.forwards.forwarded(int64_t(call.ptr), uint32_t(call.value));
        if (call.opcode != int32_t(HostOpcode::Idle) || !inProcess) return;
        observer.idleNotice(segmentFrom, segmentTo);
        if (next == messages.size() && stopAt < 0)
            stopAt = roundUpTo(std::max(segmentTo, end) + samplesOf(settings.tailSeconds, settings.sampleRate), block);
    };

    yphost::Instance instance(host, library);
    if (!instance.valid()) {
        result.error = "makeModule made no instance";
        return result;
    }
    instance.setSampleRate(float(settings.sampleRate));
    instance.setBlockSize(block);
    instance.connect();
    result.error = checkPins(instance.pinDescriptions());
    if (!result.error.empty()) return result;
    instance.setOctaveChoice(settings.octave);
    instance.allocateOutputs(size_t(block));
    instance.open();

    const int64_t giveUp = end + roundUpTo(samplesOf(settings.maxIdleWait, settings.sampleRate), block);
    const int64_t planned = end + roundUpTo(samplesOf(settings.tailSeconds, settings.sampleRate), block);
    std::array<const float*, 12> outputs{};
    int64_t blockStart = 0;
    for (;; blockStart += block) {
        if (next == messages.size() && blockStart >= end && (blockStart >= giveUp || (stopAt >= 0 && blockStart >= stopAt)))
            break;
        if (progress) progress(blockStart, std::max(planned, stopAt));
        instance.fillOutputs();  // a sample the module does not write keeps the unwritten pattern
        const int64_t blockEnd = blockStart + block;
        int64_t pos = blockStart;
        while (pos < blockEnd) {
            int64_t upTo = blockEnd;
            if (next < messages.size() && messages[next].clock < blockEnd) upTo = std::max(pos, messages[next].clock);
            if (upTo > pos) {
                const auto first = int32_t(pos - blockStart);
                const auto count = int32_t(upTo - pos);
                for (int k = 0; k < 12; ++k) outputs[k] = instance.output(k) + first;
                segmentFrom = pos;
                segmentTo = upTo;
                inProcess = true;
                instance.process(first, count);
                inProcess = false;
                ++result.processCalls;
                observer.rendered(pos, first, count, outputs);
                pos = upTo;
            }
            while (next < messages.size() && messages[next].clock <= pos && messages[next].clock < blockEnd) {
                const TimedMessage& message = messages[next++];
                host.clockNext = int32_t(message.clock);
                result.forwards.delivering(message.clock, message.word);
                instance.midi(int32_t(message.clock), message.word);
                result.forwards.delivered();
            }
        }
        ++result.blocks;
    }
    instance.close();
    result.endClock = blockStart;
    result.callsByOpcode = host.countByOpcode;
    return result;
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
