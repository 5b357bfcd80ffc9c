/*
 * Plays a schedule through the chain block by block and puts the findings of the two MIDI checks
 * into words. play() opens the chain, alternates delivery and rendering inside each block, and
 * closes the chain for the result. ForwardCheck follows one delivery at a time: delivering() sets
 * what is expected, and delivered() must end it before the next begins. ChainEndCheck walks the
 * expected messages with one index, and its summary is complete only after finished() has counted
 * those that never came out.
 */
#include "tools/preview/player/player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/preview/player/chain.h"

namespace yppreview {
namespace {

using yp::HostOpcode;

// Blocks 0, 64, 128 and so on, so the first call comes before a sample is rendered; the ProgressFn
// comment in the header names the same number.
constexpr uint64_t kProgressBlocks = 64;  // the progress is told every this many blocks

std::string hexWord(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(word));
    return text;
}

}  // namespace

Schedule scheduleFrom(const ypmidi::MidiFile& file, double sampleRate) {
    Schedule schedule;
    for (const auto& event : file.events) {
        switch (event.kind) {
            case ypmidi::EventKind::channel:
                // Each clock comes from the event's own time, not from the clock before it, so
                // rounding does not add up along the song.
                schedule.messages.push_back(
                    {ypmidi::secondsToSamples(event.seconds, sampleRate), event.shortMessage()});
                break;
            case ypmidi::EventKind::sysex:
                ++schedule.sysexEvents;
                break;
            case ypmidi::EventKind::meta:
                ++schedule.metaEvents;
                break;
        }
    }
    schedule.endClock = ypmidi::secondsToSamples(file.lengthSeconds, sampleRate);
    return schedule;
}

void ForwardCheck::delivering(int64_t clock, uint32_t word) {
    inDelivery = true;
    expectedClock = clock;
    // The status byte is the low one: 0x01643C90 is expected back as 0x00643C90, while a word
    // whose low byte is 0xF0 or above keeps all its bits.
    expectedWord = expectedForward(word);
    forwardsThisDelivery = 0;
    ++deliveries;
}

void ForwardCheck::wrongForward(int64_t clock, uint32_t word) {
    if (!inDelivery) {
        problem("a forward of " + hexWord(word) + " at sample " + std::to_string(clock) + " came outside any delivery");
        return;
    }
    auto which = [&] {
        return "message " + std::to_string(deliveries) + " (" + hexWord(expectedWord) + " at sample " +
               std::to_string(expectedClock) + ")";
    };
    // Counting first means that a wrong forward also marks the delivery as answered, so
    // delivered() does not report it as missing too. A second forward is a problem even when its
    // word and clock are right, and a first one wrong in both is named by its word alone.
    if (++forwardsThisDelivery > 1)
        problem(which() + " was forwarded more than once");
    else if (word != expectedWord)
        problem(which() + " was forwarded as " + hexWord(word));
    else if (clock != expectedClock)
        problem(which() + " was forwarded at sample " + std::to_string(clock));
}

void ForwardCheck::notForwarded() {
    problem("message " + std::to_string(deliveries) + " (" + hexWord(expectedWord) + " at sample " +
            std::to_string(expectedClock) + ") was not forwarded");
}

namespace {
// "1 problem in 9 delivered messages; first: ..."
std::string problemsIn(uint64_t problems, const std::string& where, const std::string& first) {
    return std::to_string(problems) + (problems == 1 ? " problem" : " problems") + where + "; first: " + first;
}
}  // namespace

std::string ForwardCheck::summary() const {
    if (problems > 0)
        return "forwarded MIDI: " + problemsIn(problems, " in " + std::to_string(deliveries) + (deliveries == 1 ? " delivered message" : " delivered messages"), first);
    if (deliveries == 0) return "forwarded MIDI: no message was delivered, and none came back";
    if (deliveries == 1) return "forwarded MIDI: the one delivered message came back once, unchanged, at its own clock";
    return "forwarded MIDI: all " + std::to_string(deliveries) +
           " delivered messages came back once each, unchanged, at their own clock, in order";
}

void ChainEndCheck::wrongLeft(int64_t clock, uint32_t word) {
    if (expected == nullptr || next >= expected->size()) {
        problem(hexWord(word) + " at sample " + std::to_string(clock) + " left the chain after all of the file's messages");
        return;
    }
    // The index moves on even for a wrong message. With A, B, C expected and B lost, C is held
    // against B here, and finished() then counts C as never having left: two problems for one
    // loss.
    const TimedMessage& want = (*expected)[next++];
    problem("message " + std::to_string(next) + " (" + hexWord(ForwardCheck::expectedForward(want.word)) + " at sample " +
            std::to_string(want.clock) + ") left the chain as " + hexWord(word) + " at sample " + std::to_string(clock));
}

void ChainEndCheck::finished() {
    if (expected != nullptr && next < expected->size()) {
        const TimedMessage& want = (*expected)[next];
        const size_t missing = expected->size() - next;
        const std::string what = std::to_string(missing) + " of the file's messages never left the chain, the first: message " +
                                 std::to_string(next + 1) + " (" + hexWord(ForwardCheck::expectedForward(want.word)) +
                                 " at sample " + std::to_string(want.clock) + ")";
        problem(what);
        // problem() has counted one already. With 10 messages expected and next at 7, message 8 is
        // named and 1 + 2 makes 3 problems.
        problems += missing - 1;
    }
    // The list belongs to the caller, while this check can live on in a PlayResult, so the pointer
    // is dropped; matched stays for the summary.
    expected = nullptr;
}

std::string ChainEndCheck::summary() const {
    if (problems > 0) return "end of the chain: " + problemsIn(problems, "", first);
    if (matched == 0) return "end of the chain: the file has no message for it, and none left the last instance";
    if (matched == 1) return "end of the chain: the file's one message left the last instance once, at its clock";
    return "end of the chain: all " + std::to_string(matched) +
           " of the file's messages left the last instance once each, at their clock, in order";
}

yptool::Expected<PlayResult> play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                          std::span<PlayObserver* const> observers, const ProgressFn& progress) {
    if (settings.octaves.empty() || observers.size() != settings.octaves.size())
        return yptool::Failure{"the chain needs one observer per instance, and at least one instance"};
    Chain chain(library, schedule, settings, observers);
    if (const yptool::Expected<void> opened = chain.open(); !opened) return opened.failure();
    const int32_t block = settings.blockSize;
    uint64_t blocks = 0;
    int64_t blockStart = 0;
    for (; !chain.finished(blockStart); blockStart += block, ++blocks) {
        if (progress && blocks % kProgressBlocks == 0 && !progress(blockStart, chain.plannedEnd()))
            return yptool::Failure{"stopped"};
        const int64_t blockEnd = blockStart + block;
        int64_t pos = blockStart;
        chain.deliverDue(pos);
        while (pos < blockEnd) {
            // With blocks of 256 and an event at 300, the second block renders 256 to 300,
            // delivers, then renders 300 to 512. pos moves on only if nextEventClock() lies past
            // it once deliverDue(pos) has returned.
            const int64_t upTo = std::min(blockEnd, chain.nextEventClock());
            chain.render(blockStart, pos, upTo);
            pos = upTo;
            // An event at blockEnd falls on the next block's first sample, so the delivery ahead
            // of that block's loop takes it.
            if (pos < blockEnd) chain.deliverDue(pos);
        }
    }
    return chain.close(blocks, blockStart);
}

yptool::Expected<PlayResult> play(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
                          PlayObserver& observer, const ProgressFn& progress) {
    // The array lives until the inner call has returned, as the span needs; settings.octaves of
    // any size but one is refused there.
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
