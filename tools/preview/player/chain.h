// The chain of instances that the player drives: the links (each an instance with its host and the
// inbox of events the link before it sent), the file's messages for the first link, the output
// buffers that the links share, and the point where play stops. One method per step of a block.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "notegate/pin_layout.h"
#include "tools/preview/player/player.h"

namespace yppreview {

class Chain;

// The host of one link. QueryClock answers the clock of the event being delivered (of the last one
// delivered between deliveries: 0 before the first); QueryPinCount the module's pin count; QueryPinWord
// 0. Every call is counted by opcode; EmitMidi goes on to the chain. The instance calls `callback`,
// which answers the calls of every block and message from the call's words, with no virtual call and
// no record of the call built.
class PlayerHost final : public yphost::Host {
public:
    PlayerHost(Chain& chain, size_t link) : chain(chain), link(link) {}

    static intptr_t YP_CALL callback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                     float opt);
    intptr_t answer(const yphost::HostCall& call) override;
    void delivering(int64_t clock) { deliveryClock = int32_t(clock); }
    std::map<int32_t, uint64_t> callsByOpcode() const;
    uint64_t idleCalls() const { return counts[size_t(yp::HostOpcode::Idle)]; }

private:
    [[gnu::noinline]] static intptr_t emitted(yp::PluginRecord* record, int32_t value, void* ptr);
    [[gnu::noinline]] static intptr_t YP_CALL otherCall(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                                        void* ptr, float opt);

    Chain& chain;
    size_t link;
    int32_t deliveryClock = 0;
    std::array<uint64_t, 32> counts{};        // by opcode, for the codes below 32 (all that the host knows)
    std::map<int32_t, uint64_t> otherCounts;  // any other code
};

class Chain {
public:
    // One link per entry of settings.octaves; observers[i] sees link i.
    Chain(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
          std::span<PlayObserver* const> observers);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // Makes, sets up and opens every instance; fails when the module is not the note gate module.
    yptool::Expected<void> open();
    // Delivers every event due by `clock`, in chain order: what a link forwards at `clock` reaches
    // the next one in the same pass.
    void deliverDue(int64_t clock);
    // The clock of the earliest event still waiting, the file's or an inbox's; INT64_MAX when none.
    int64_t nextEventClock() const;
    // Renders samples [from, to) of the block that starts at blockStart on every link, in order.
    void render(int64_t blockStart, int64_t from, int64_t to);
    // Link i's instance sent `word` out of its MIDI Out at `clock`.
    void forwarded(size_t link, int64_t clock, uint32_t word);
    // Whether play stops before the block that starts at blockStart.
    bool finished(int64_t blockStart) const;
    // Where play is planned to stop now, for the progress line.
    int64_t plannedEnd() const { return std::max(planned, stopAt); }
    // Closes every instance and hands over what the play found: `blocks` played, ending at endClock.
    PlayResult close(uint64_t blocks, int64_t endClock);

    // Every this many blocks, every sample of every call is armed; the other calls have their ends armed.
    static constexpr int64_t kWholeArmedBlocks = 64;

private:
    struct Link;
    void deliver(Link& link, InstanceResult& result, const TimedMessage& message);
    void arm(int32_t first, int32_t count, Armed armed);
    float* buffer(int key) { return firstBuffer + size_t(key) * size_t(settings.blockSize); }
    void idled(Link& link, int64_t to);

    const yphost::PluginLibrary& library;
    const PlaySettings& settings;
    const std::vector<TimedMessage>& messages;
    std::span<PlayObserver* const> observers;
    std::vector<std::unique_ptr<Link>> links;
    PlayResult result;
    // The twelve output buffers of one block, one after the other from a cache line's start, which every
    // link writes in turn and its observer reads right after: one set stays in the processor's nearest
    // cache, and the module's vector stores do not straddle cache lines.
    std::vector<float> buffers;
    float* firstBuffer = nullptr;
    uint64_t calls = 0;  // processEntry calls per link
    bool wholeArmed = false;     // in the block being played
    int64_t nextWholeArmed = 0;  // from where the next whole-armed block starts

    size_t next = 0;     // the file's next message, for the first link
    size_t queued = 0;   // events waiting in the inboxes
    size_t settled = 0;  // links idle since their last event, with nothing left to deliver anywhere
    int64_t end = 0;       // the file's content, rounded up to whole blocks
    int64_t tail = 0;      // samples played after every link has settled
    int64_t giveUp = 0;    // play stops here even if some link never settles
    int64_t planned = 0;   // where play stops if every link settles in time
    int64_t stopAt = -1;   // the tail's end, once every link has settled
};

}  // namespace yppreview
