// A small host: answers and records every call that its instances make, owns their output buffers,
// writes pin values through the value addresses the module describes, and drives opcodes, events
// and blocks through the record's entries.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "framework/host_boundary.h"
#include "host/plugin_library.h"
#include "notegate/pin_layout.h"

namespace yphost {

// One call of an instance to the host, as it arrived.
struct HostCall {
    const yp::PluginRecord* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t ptr;
    float opt;

    bool operator==(const HostCall&) const = default;
};

// What answers the calls to the host of the instances made with it.
class Host {
public:
    virtual ~Host() = default;
    virtual intptr_t answer(const HostCall& call) = 0;
};

// Answers come from these settings; each instance made with this host records into `calls`.
class RecordingHost final : public Host {
public:
    int32_t pinCount = yp::pins::kPinCount;  // answer to QueryPinCount
    int32_t clockNext = 1000;            // answer to the next QueryClock ...
    int32_t clockStep = 1;               // ... which then advances by this much
    std::vector<int32_t> clockScript;    // if not empty, QueryClock answers these first, in order
    std::map<int32_t, int32_t> pinWords;  // answer to QueryPinWord by pin index; 0 for others
    bool keepCalls = true;               // false: only count calls, keep none
    std::function<void(const HostCall&)> onCall;  // if set, sees each call as it arrives

    std::vector<HostCall> calls;
    std::map<int32_t, uint64_t> countByOpcode;

    void clearCalls() {
        calls.clear();
        countByOpcode.clear();
    }
    uint64_t count(yp::HostOpcode opcode) const {
        const auto found = countByOpcode.find(static_cast<int32_t>(opcode));
        return found == countByOpcode.end() ? 0 : found->second;
    }
    std::vector<HostCall> callsOf(yp::HostOpcode opcode) const;

    intptr_t answer(const HostCall& call) override;

private:
    size_t clockScriptPos = 0;
};

inline constexpr uint32_t kUnwrittenSample = 0x7FA5A5A5;  // a NaN pattern: a sample nobody wrote

// One module instance as the host holds it. hostData is this object, so the callback finds its way back.
// An exception thrown while a host call is answered never crosses the plug-in's code: the call is
// answered 0, and the exception is thrown again when the plug-in's entry returns.
class Instance {
public:
    Instance(Host& host, const PluginLibrary& library, int32_t index = 0, int32_t type = 1);
    // With a callback of the host's own instead of hostCallback, for a host that answers straight from
    // the call's words: it finds the instance with of(record), passes ProcessEntryChanged on to
    // processEntryChanged(), and catches what answering throws, handing it to holdCurrentException().
    Instance(Host& host, const PluginLibrary& library, yp::HostCallback callback, int32_t index = 0, int32_t type = 1);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();  // closes the instance if the test has not

    static intptr_t YP_CALL hostCallback(yp::PluginRecord* record, int32_t opcode, int32_t index,
                                         int32_t value, void* ptr, float opt);

    bool valid() const { return rec != nullptr; }
    yp::PluginRecord* record() const { return rec; }
    Host& host() const { return owner; }
    static Instance& of(yp::PluginRecord* record) { return *static_cast<Instance*>(record->hostData); }
    // The host heard ProcessEntryChanged from `record`: its processEntry is the one to call from now on.
    void processEntryChanged(const yp::PluginRecord* record) { processEntry = record->processEntry; }
    // In a catch block: the exception being handled is thrown again when the plug-in's entry returns
    // (the first of several).
    void holdCurrentException() noexcept {
        if (!held) held = std::current_exception();
    }

    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    int32_t dispatch(yp::ModuleOpcode opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
        return dispatch(static_cast<int32_t>(opcode), index, value, ptr, opt);
    }
    int32_t open() { return dispatch(yp::ModuleOpcode::Open); }
    int32_t close();  // the record is gone afterwards
    int32_t setSampleRate(float rate) { return dispatch(yp::ModuleOpcode::SetSampleRate, 0, 0, nullptr, rate); }
    int32_t setBlockSize(int32_t size) { return dispatch(yp::ModuleOpcode::SetBlockSize, 0, size); }
    bool describe(int32_t index, yp::PinProperties& props) {
        return dispatch(yp::ModuleOpcode::DescribePin, index, 0, &props) == 1;
    }

    // Asks DescribePin for pins 0, 1, ... until it answers 0 and keeps each pin's value address.
    void connect();
    const std::vector<yp::PinProperties>& pinDescriptions() const { return described; }

    // Pin values, written as a host does through the described value addresses.
    void setOctaveValue(int16_t value);           // raw 16-bit value of the Octave pin
    void setOctaveChoice(int choice) { setOctaveValue(static_cast<int16_t>(12 * choice)); }
    void setOutputBuffer(int key, float* buffer);  // the buffer address of gate output `key` (0..11)
    // Gives every gate output a buffer of its own, `samples` long, filled with kUnwrittenSample.
    void allocateOutputs(size_t samples);
    void fillOutputs(uint32_t pattern = kUnwrittenSample);
    float* output(int key) { return outputs[key].data(); }
    uint32_t outputBits(int key, size_t sample) const;

    // Entries, as a host calls them: processEntry and eventEntry get the record's `module` word, and
    // processEntry is the one this host took from the record at creation or at ProcessEntryChanged.
    void process(int32_t firstSample, int32_t sampleCount) {
        processEntry(moduleWord, firstSample, sampleCount);
        rethrowHeld();
    }
    void event(const yp::ModuleEvent& event) {
        rec->eventEntry(moduleWord, &event);
        rethrowHeld();
    }
    void midi(int32_t clock, uint32_t message, int32_t pinId = yp::pins::kMidiIn);
    void pinStatus(int32_t pin, int32_t status, int32_t clock = 0);
    yp::ProcessEntry currentProcessEntry() const { return processEntry; }

private:
    void rethrowHeld() {
        if (held) std::rethrow_exception(std::exchange(held, nullptr));
    }

    Host& owner;
    std::exception_ptr held;  // thrown while answering a host call, until the plug-in's entry returns
    yp::PluginRecord* rec = nullptr;
    void* moduleWord = nullptr;
    yp::ProcessEntry processEntry = nullptr;
    std::vector<yp::PinProperties> described;
    std::array<std::vector<float>, yp::pins::kKeys> outputs;
};

}  // namespace yphost
