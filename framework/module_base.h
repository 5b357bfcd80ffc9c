// Base of every module instance: the host link, the record the host holds, the pin table, the
// process operation and the opcode dispatcher.
#pragma once

#include <cstdint>

#include "framework/host_boundary.h"
#include "framework/pin.h"

namespace yp {

// A process operation is named by its entry: a plain function taking the instance (the record's
// `module` word), firstSample and sampleCount. The host calls it straight through processEntry, so a
// module writes a one-line static trampoline into its member function. Two operations are equal when
// their entries are.
using ProcessOperation = ProcessEntry;

class ModuleBase {
public:
    // Fills the record; calls nothing. hostCallback may be null: every host call then answers 0.
    ModuleBase(HostCallback hostCallback, void* hostData) noexcept;
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;
    ModuleBase(ModuleBase&&) = delete;
    ModuleBase& operator=(ModuleBase&&) = delete;

    // Virtual operations, in the order of their slots.
    virtual ~ModuleBase();
    virtual void onPinStatusChange(Pin& pin) noexcept;
    virtual void deliverEvent(const ModuleEvent& event) noexcept;
    virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) noexcept;
    virtual void open() noexcept;  // builds the pin table; overrides call it
    virtual void close() noexcept;
    virtual void setSampleRate(float newSampleRate) noexcept;
    virtual void setBlockSize(int32_t newBlockSize) noexcept;
    virtual float getSampleRate() const noexcept;
    virtual int32_t getBlockSize() const noexcept;
    virtual bool describePin(int32_t index, PinProperties* props) noexcept;  // false: no such pin
    virtual void onOpcode8() noexcept;
    virtual void handleMidi(int32_t clock, uint32_t message, uint16_t pinId) noexcept;
    virtual void onOpcode12(int32_t value, int32_t index, void* ptr) noexcept;

    // The record whose address makeModule hands to the host.
    PluginRecord* pluginRecord() noexcept { return &record; }
    const PluginRecord* pluginRecord() const noexcept { return &record; }

    // The only way out to the host: passes the record first, answers 0 without a callback. Inline, as
    // are the calls built on it, so that a module's calls cost no more than the host's callback.
    intptr_t callHost(HostOpcode opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const noexcept {
        if (hostCallback == nullptr) return 0;
        return hostCallback(const_cast<PluginRecord*>(&record), static_cast<int32_t>(opcode), index, value, ptr, opt);
    }

    // The callback and this instance's record, read once for a run of host calls (the callback never
    // changes after construction). Its calls are those of callHost; the caller checks for no callback.
    struct HostLink {
        HostCallback callback;
        PluginRecord* record;
        intptr_t operator()(HostOpcode opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr) const noexcept {
            return callback(record, static_cast<int32_t>(opcode), index, value, ptr, 0.0f);
        }
    };
    HostLink hostLink() noexcept { return {hostCallback, &record}; }

    // The built pin with that index, or null where the table has no built pin (negative, past the
    // count, unbuilt, or no table at all).
    Pin* pinAt(int32_t index) noexcept {
        return index >= 0 && index < builtPinCount ? &pins[index] : nullptr;
    }
    int32_t pinCount() const noexcept { return tableSize; }
    int32_t builtPins() const noexcept { return builtPinCount; }

    int32_t queryClock() const noexcept { return static_cast<int32_t>(callHost(HostOpcode::QueryClock)); }
    // Clears all of props, then asks describePin.
    bool fetchPinProperties(int32_t index, PinProperties* props) noexcept;

    // Installs a new process operation: stores it, publishes it in processEntry, then tells the host.
    // Installing the current one again does nothing.
    void setProcessOperation(ProcessOperation operation) noexcept;
    ProcessOperation processOperationNow() const noexcept { return processOperation; }

    // The default process operation: does nothing at all.
    static void YP_CALL processNothing(void* module, int32_t firstSample, int32_t sampleCount) noexcept;

private:
    static int32_t YP_CALL dispatchEntry(PluginRecord* rec, int32_t opcode, int32_t index, int32_t value,
                                         void* ptr, float opt) noexcept;
    static void YP_CALL eventEntry(void* module, const ModuleEvent* event) noexcept;

    void destroyPinTable() noexcept;

    HostCallback hostCallback;
    PluginRecord record;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    Pin* pins = nullptr;        // one allocation of tableSize slots; only the first builtPinCount hold a Pin
    int32_t tableSize = 0;
    int32_t builtPinCount = 0;  // built pins always form the prefix [0, builtPinCount)
    ProcessOperation processOperation = &processNothing;
};

// Pin's host calls, defined here where ModuleBase is complete.
inline void* Pin::clockAsPtr(int32_t clock) noexcept { return reinterpret_cast<void*>(static_cast<intptr_t>(clock)); }

inline intptr_t Pin::reportState(int32_t clock, int32_t newStatus) noexcept {
    return module->callHost(HostOpcode::ReportPinState, index, newStatus, clockAsPtr(clock));
}

inline intptr_t Pin::emitMidi(int32_t clock, uint32_t message) noexcept {
    return module->callHost(HostOpcode::EmitMidi, index, static_cast<int32_t>(message), clockAsPtr(clock));
}

}  // namespace yp
