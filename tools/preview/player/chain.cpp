#include "tools/preview/player/chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/preview/player/sample_runs.h"

namespace yppreview {
namespace {

using yp::HostOpcode;

// Integer rounding for values from 0 up: with a step of 512, 1000 becomes 1024, while 0 and 1024
// stay as they are.
int64_t roundUpTo(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

int64_t samplesOf(double seconds, int32_t rate) { return int64_t(std::ceil(seconds * rate)); }

// Where the file's content ends: its length, or just past its last message if that is later.
int64_t contentEnd(const Schedule& schedule) {
    // The extra 1 keeps the block that holds the last message: with blocks of 512, a message at
    // 1024 gives 1025, which rounds up to 1536. back() is the latest message only while the list
    // is in clock order.
    const int64_t afterLast = schedule.messages.empty() ? 0 : schedule.messages.back().clock + 1;
    return std::max(schedule.endClock, afterLast);
}

// Checks that the module describes the note gate module's pins: Octave with a value, twelve gate streams.
yptool::Expected<void> checkPins(const std::vector<yp::PinProperties>& pins) {
    using namespace yp::pins;
    // Has to come first, as the checks below index the list.
    if (pins.size() < size_t(kPinCount))
        return yptool::Failure{"not the note gate module: it describes " + std::to_string(pins.size()) + " pins, " +
                               std::to_string(kPinCount) + " needed"};
    if (pins[kOctave].valueAddress == nullptr || pins[kOctave].kind != int32_t(yp::PinKind::Enumerated))
        return yptool::Failure{"not the note gate module: pin " + std::to_string(kOctave) + " is no Octave choice"};
    for (size_t pin = kFirstGate; pin < size_t(kPinCount); ++pin)
        if (pins[pin].valueAddress == nullptr || pins[pin].direction != 1 ||
            pins[pin].kind != int32_t(yp::PinKind::Stream))
            return yptool::Failure{"not the note gate module: pin " + std::to_string(pin) + " is no gate output stream"};
    return {};
}

}  // namespace

int64_t latestEndClock(const Schedule& schedule, const PlaySettings& settings) {
    // An upper bound, each part rounded up on its own plus a spare block. With blocks of 512,
    // content of 1000, a wait of 48000 and a tail of 24000 samples it is 1024 + 48128 + 24064 +
    // 512 = 73728.
    const int64_t block = settings.blockSize;
    return roundUpTo(contentEnd(schedule), block) + roundUpTo(samplesOf(settings.maxIdleWait, settings.sampleRate), block) +
           roundUpTo(samplesOf(settings.tailSeconds, settings.sampleRate), block) + block;
}

// The calls that every block and every note or controller message makes are answered right here, with
// next to no stack frame (a 32-bit build realigns the stack of a function that builds a record, and
// pays for every try block it enters); the others go to otherCall: EmitMidi to the chain, the rest as
// Instance::hostCallback would hand them over.
intptr_t YP_CALL PlayerHost::callback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                      float opt) {
    auto& host = static_cast<PlayerHost&>(yphost::Instance::of(record).host());
    if (opcode == int32_t(HostOpcode::ReportPinState)) [[likely]] {
        ++host.counts[size_t(HostOpcode::ReportPinState)];
        return 0;
    }
    if (opcode == int32_t(HostOpcode::QueryClock)) [[likely]] {
        ++host.counts[size_t(HostOpcode::QueryClock)];
        return host.deliveryClock;
    }
    if (opcode == int32_t(HostOpcode::Idle)) [[likely]] {
        ++host.counts[size_t(HostOpcode::Idle)];
        return 0;
    }
    // A call, not a jump: for a jump the compiler loads every argument before it knows it needs them.
    const intptr_t answer = otherCall(record, opcode, index, value, ptr, opt);
    asm volatile("");
    return answer;
}

// What may allocate, and so throw, is caught here and thrown again when the plug-in's entry returns:
// nothing thrown crosses the plug-in's code.
intptr_t PlayerHost::emitted(yp::PluginRecord* record, int32_t value, void* ptr) {
    yphost::Instance& instance = yphost::Instance::of(record);
    auto& host = static_cast<PlayerHost&>(instance.host());
    ++host.counts[size_t(HostOpcode::EmitMidi)];
    try {
        host.chain.forwarded(host.link, int64_t(reinterpret_cast<intptr_t>(ptr)), uint32_t(value));
    } catch (...) {
        instance.holdCurrentException();
    }
    return 0;
}

intptr_t YP_CALL PlayerHost::otherCall(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                       float opt) {
    if (opcode == int32_t(HostOpcode::EmitMidi)) return emitted(record, value, ptr);
    yphost::Instance& instance = yphost::Instance::of(record);
    try {
        if (opcode == int32_t(HostOpcode::ProcessEntryChanged)) instance.processEntryChanged(record);
        return static_cast<PlayerHost&>(instance.host()).answer({record, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
    } catch (...) {
        instance.holdCurrentException();
        return 0;
    }
}

intptr_t PlayerHost::answer(const yphost::HostCall& call) {
    if (uint32_t(call.opcode) < counts.size())
        ++counts[size_t(call.opcode)];
    else
        ++otherCounts[call.opcode];
    switch (static_cast<HostOpcode>(call.opcode)) {
        case HostOpcode::QueryClock: return deliveryClock;
        case HostOpcode::QueryPinCount: return yp::pins::kPinCount;
        case HostOpcode::EmitMidi: chain.forwarded(link, int64_t(call.ptr), uint32_t(call.value)); return 0;
        default: return 0;
    }
}

std::map<int32_t, uint64_t> PlayerHost::callsByOpcode() const {
    std::map<int32_t, uint64_t> all = otherCounts;
    for (size_t opcode = 0; opcode < counts.size(); ++opcode)
        if (counts[opcode] > 0) all[int32_t(opcode)] = counts[opcode];
    return all;
}

namespace {

// The events that the instance before a link sent, by clock, waiting for delivery: a list read from
// `head` on, emptied whenever all of it has been delivered (in a chain that forwards at once, in the
// same pass as it was filled), so that it keeps its room.
class Inbox {
public:
    bool empty() const { return head == waiting.size(); }
    const TimedMessage& front() const { return waiting[head]; }
    void pop() {
        if (++head == waiting.size()) {
            waiting.clear();
            head = 0;
        }
    }
    // Behind the messages of its clock and earlier ones, which arrive in order unless a module sends
    // them out of order.
    void post(int64_t clock, uint32_t word) {
        if (empty() || waiting.back().clock <= clock)
            waiting.push_back(TimedMessage{clock, word});
        else
            postEarlier(clock, word);
    }

private:
    [[gnu::noinline]] void postEarlier(int64_t clock, uint32_t word) {
        const auto at = std::upper_bound(waiting.begin() + std::ptrdiff_t(head), waiting.end(), clock,
                                         [](int64_t c, const TimedMessage& m) { return c < m.clock; });
        waiting.insert(at, TimedMessage{clock, word});
    }

    std::vector<TimedMessage> waiting;
    size_t head = 0;
};

}  // namespace

// One instance of the chain as a host holds it: its own host, and its inbox.
struct Chain::Link {
    Link(Chain& chain, size_t index, const yphost::PluginLibrary& library)
        : host(chain, index), instance(host, library, &PlayerHost::callback) {}

    PlayerHost host;
    yphost::Instance instance;
    Inbox inbox;
    bool settled = false;  // idle since its last event, with nothing left to deliver anywhere
};

Chain::Chain(const yphost::PluginLibrary& library, const Schedule& schedule, const PlaySettings& settings,
             std::span<PlayObserver* const> observers)
    : library(library), settings(settings), messages(schedule.messages), observers(observers) {
    const int32_t block = settings.blockSize;
    end = roundUpTo(contentEnd(schedule), block);
    tail = samplesOf(settings.tailSeconds, settings.sampleRate);
    giveUp = end + roundUpTo(samplesOf(settings.maxIdleWait, settings.sampleRate), block);
    planned = end + roundUpTo(tail, block);
    constexpr size_t kCacheLine = 64;
    const size_t samples = size_t(yp::pins::kKeys) * size_t(block);
    buffers.resize(samples + kCacheLine / sizeof(float));
    const auto address = reinterpret_cast<uintptr_t>(buffers.data());
    firstBuffer = buffers.data() + ((kCacheLine - address % kCacheLine) % kCacheLine) / sizeof(float);
    fillBits(firstBuffer, samples, yphost::kUnwrittenSample);
    result.instances.resize(settings.octaves.size());
    for (size_t i = 0; i < settings.octaves.size(); ++i) result.instances[i].octave = settings.octaves[i];
    result.chainEnd.expect(messages);
}

// Defined here because destroying the links needs the complete Link type, which the header only
// declares.
Chain::~Chain() = default;

yptool::Expected<void> Chain::open() {
    for (size_t i = 0; i < settings.octaves.size(); ++i) {
        links.push_back(std::make_unique<Link>(*this, i, library));
        yphost::Instance& instance = links.back()->instance;
        if (!instance.valid()) return yptool::Failure{"makeModule made no instance"};
        instance.setSampleRate(float(settings.sampleRate));
        instance.setBlockSize(settings.blockSize);
        instance.connect();
        if (const yptool::Expected<void> pins = checkPins(instance.pinDescriptions()); !pins) return pins;
        instance.setOctaveChoice(settings.octaves[i]);
        for (int k = 0; k < yp::pins::kKeys; ++k) instance.setOutputBuffer(k, buffer(k));
        instance.open();
    }
    return {};
}

void Chain::deliver(Link& link, InstanceResult& instance, const TimedMessage& message) {
    // A new event may end the idle state, so the link has to give a fresh idle notice before it
    // counts as settled again.
    if (link.settled) {
        link.settled = false;
        --settled;
    }
    // The clock and the expected forward are set before midi(), because the instance may query the
    // one and send the other from inside that call.
    link.host.delivering(message.clock);
    instance.forwards.delivering(message.clock, message.word);
    link.instance.midi(int32_t(message.clock), message.word);
    instance.forwards.delivered();
}

void Chain::deliverDue(int64_t clock) {
    while (next < messages.size() && messages[next].clock <= clock) deliver(*links[0], result.instances[0], messages[next++]);
    for (size_t i = 1; i < links.size() && queued > 0; ++i) {
        Inbox& inbox = links[i]->inbox;
        while (!inbox.empty() && inbox.front().clock <= clock) {
            const TimedMessage message = inbox.front();
            inbox.pop();
            --queued;
            deliver(*links[i], result.instances[i], message);
        }
    }
}

int64_t Chain::nextEventClock() const {
    int64_t clock = next < messages.size() ? messages[next].clock : INT64_MAX;
    for (size_t i = 1; i < links.size() && queued > 0; ++i)
        if (!links[i]->inbox.empty()) clock = std::min(clock, links[i]->inbox.front().clock);
    return clock;
}

void Chain::render(int64_t blockStart, int64_t from, int64_t to) {
    RenderedCall call;
    call.clock = from;
    call.firstSample = int32_t(from - blockStart);
    call.count = int32_t(to - from);
    if (from == blockStart) {  // a block's first segment
        wholeArmed = blockStart >= nextWholeArmed;
        if (wholeArmed) nextWholeArmed = blockStart + kWholeArmedBlocks * settings.blockSize;
    }
    call.armed = wholeArmed ? Armed::whole : Armed::ends;
    for (int k = 0; k < yp::pins::kKeys; ++k) call.outputs[size_t(k)] = buffer(k) + call.firstSample;
    ++calls;
    for (size_t i = 0; i < links.size(); ++i) {
        Link& link = *links[i];
        arm(call.firstSample, call.count, call.armed);
        const auto idleBefore = uint32_t(link.host.idleCalls());  // a call's own count fits in 32 bits
        link.instance.process(call.firstSample, call.count);
        call.idleNotices = uint32_t(link.host.idleCalls()) - idleBefore;
        observers[i]->rendered(call);
        if (call.idleNotices > 0 && !link.settled) idled(link, to);
    }
}

// A sample the module does not write keeps the unwritten pattern, which is neither level. Stored
// right before the call, in the samples that the observer is told of: over a whole block the buffers
// are one run, and the last sample of each buffer lies beside the first of the next.
void Chain::arm(int32_t first, int32_t count, Armed armed) {
    constexpr int kKeys = yp::pins::kKeys;
    constexpr uint32_t pattern = yphost::kUnwrittenSample;
    constexpr uint64_t patterns = uint64_t(pattern) << 32 | pattern;
    const size_t block = size_t(settings.blockSize);
    float* const at = firstBuffer + first;
    if (armed == Armed::whole && size_t(count) == block) {
        fillBits(at, kKeys * block, pattern);
    } else if (armed == Armed::whole) {
        for (int k = 0; k < kKeys; ++k) fillBits(at + k * block, size_t(count), pattern);
    } else if (size_t(count) == block) {
        std::memcpy(at, &pattern, sizeof pattern);
        for (float* last = at + block - 1; last < at + (kKeys - 1) * block; last += block) std::memcpy(last, &patterns, sizeof patterns);
        std::memcpy(at + kKeys * block - 1, &pattern, sizeof pattern);
    } else {
        for (float* start = at; start < at + kKeys * block; start += block) {
            std::memcpy(start, &pattern, sizeof pattern);
            std::memcpy(start + count - 1, &pattern, sizeof pattern);
        }
    }
}

void Chain::forwarded(size_t i, int64_t clock, uint32_t word) {
    result.instances[i].forwards.forwarded(clock, word);
    if (i + 1 < links.size()) {
        links[i + 1]->inbox.post(clock, word);
        ++queued;
    } else {
        result.chainEnd.left(clock, word);
    }
}

// A link not yet settled made its idle notice in a call that ended at `to`: once every link has, with
// nothing left to deliver, play stops after the tail.
void Chain::idled(Link& link, int64_t to) {
    if (next < messages.size() || queued > 0) return;
    link.settled = true;
    if (++settled == links.size() && stopAt < 0)
        stopAt = roundUpTo(std::max(to, end) + tail, settings.blockSize);
}

bool Chain::finished(int64_t blockStart) const {
    // No stop before the file's content is played and its messages are delivered, even if the
    // links are idle. After that, giveUp bounds the wait for links that never settle.
    return next == messages.size() && blockStart >= end &&
           (blockStart >= giveUp || (stopAt >= 0 && blockStart >= stopAt));
}

PlayResult Chain::close(uint64_t blocks, int64_t endClock) {
    for (size_t i = 0; i < links.size(); ++i) {
        links[i]->instance.close();
        result.instances[i].callsByOpcode = links[i]->host.callsByOpcode();
        result.instances[i].processCalls = calls;
    }
    result.chainEnd.finished();
    result.blocks = blocks;
    result.endClock = endClock;
    return std::move(result);
}

}  // namespace yppreview
