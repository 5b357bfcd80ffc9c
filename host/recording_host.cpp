/*
 * Plays the host's side of the plug-in boundary. An instance passes its own address to makeModule
 * as host data; calls from the plug-in come back through the callback, which finds the instance by
 * that address and lets its host answer them. What an answer throws is held until the plug-in's
 * entry has returned and is thrown from there. Pin values and buffers are written through
 * addresses that connect() collects, so it must run before the setters and allocateOutputs(). An
 * instance keeps only a reference to its host, which must outlive it.
 */
#include "host/recording_host.h"

#include <cstring>

namespace yphost {

// Copies the kept calls in order of arrival; calls made while keepCalls was false are missing
// here, though count() includes them.
std::vector<HostCall> RecordingHost::callsOf(yp::HostOpcode opcode) const {
    std::vector<HostCall> found;
    for (const HostCall& call : calls)
        if (call.opcode == static_cast<int32_t>(opcode)) found.push_back(call);
    return found;
}

intptr_t RecordingHost::answer(const HostCall& call) {
    ++countByOpcode[call.opcode];
    if (keepCalls) calls.push_back(call);
    // Runs before the answer is worked out, so it can still change the settings that this very
    // call is answered from.
    if (onCall) onCall(call);
    switch (static_cast<yp::HostOpcode>(call.opcode)) {
        case yp::HostOpcode::QueryPinCount:
            return pinCount;
        case yp::HostOpcode::QueryClock: {
            // With a script of 5, 7 and the default clock settings, the answers are 5, 7, 1000,
            // 1001. clearCalls() does not rewind the script.
            if (clockScriptPos < clockScript.size()) return clockScript[clockScriptPos++];
            const int32_t now = clockNext;
            // Added as unsigned, so the clock wraps from 2147483647 to -2147483648 without signed
            // overflow.
            clockNext = static_cast<int32_t>(static_cast<uint32_t>(clockNext) + static_cast<uint32_t>(clockStep));
            return now;
        }
        case yp::HostOpcode::QueryPinWord: {
            const auto found = pinWords.find(call.index);
            return found == pinWords.end() ? 0 : found->second;
        }
        default:
            return 0;
    }
}

Instance::Instance(Host& host, const PluginLibrary& library, int32_t index, int32_t type)
    : Instance(host, library, &hostCallback, index, type) {}

Instance::Instance(Host& host, const PluginLibrary& library, yp::HostCallback callback, int32_t index, int32_t type)
    : owner(host) {
    // With no library loaded, or when makeModule returns null, the record stays null and valid()
    // is false.
    if (library.makeModule == nullptr) return;
    rec = library.makeModule(index, type, callback, this);
    if (rec == nullptr) return;
    moduleWord = rec->module;
    processEntry = rec->processEntry;
}

Instance::~Instance() {
    try {
        // An exception leaving a destructor would end the program. dispatch() clears the record
        // before it rethrows, so the instance is not closed twice.
        if (rec != nullptr) close();
    } catch (...) {  // what answering its calls threw as it closed: the instance is gone all the same
    }
}

intptr_t YP_CALL Instance::hostCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                        void* ptr, float opt) {
    auto* self = static_cast<Instance*>(record->hostData);
    try {
        // Takes the new entry before the host answers, so an onCall that looks at the instance
        // already sees it.
        if (opcode == static_cast<int32_t>(yp::HostOpcode::ProcessEntryChanged)) self->processEntryChanged(record);
        return self->owner.answer({record, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
    } catch (...) {
        self->holdCurrentException();
        return 0;
    }
}

int32_t Instance::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    yp::PluginRecord* target = rec;
    const int32_t result = target->dispatchEntry(target, opcode, index, value, ptr, opt);
    // The record is gone after Close, so the pointers are cleared before a held exception can
    // leave this function.
    if (static_cast<uint32_t>(opcode) == static_cast<uint32_t>(yp::ModuleOpcode::Close)) {
        rec = nullptr;
        moduleWord = nullptr;
        processEntry = nullptr;
    }
    rethrowHeld();
    return result;
}

int32_t Instance::close() { return dispatch(yp::ModuleOpcode::Close); }

void Instance::connect() {
    described.clear();
    for (int32_t i = 0;; ++i) {
        yp::PinProperties props{};
        if (!describe(i, props)) break;
        // Appended in index order, so a pin's index is also its place in the list; the setters
        // rely on this.
        described.push_back(props);
    }
}

void Instance::setOctaveValue(int16_t value) {
    if (described.size() <= size_t(yp::pins::kOctave) || described[yp::pins::kOctave].valueAddress == nullptr) return;
    std::memcpy(described[yp::pins::kOctave].valueAddress, &value, sizeof value);
}

void Instance::setOutputBuffer(int key, float* buffer) {
    const size_t pin = size_t(yp::pins::kFirstGate) + static_cast<size_t>(key);
    if (pin >= described.size() || described[pin].valueAddress == nullptr) return;
    // Writes the address of the buffer, not samples, so the buffer must stay alive while the
    // module may write to it.
    std::memcpy(described[pin].valueAddress, &buffer, sizeof buffer);
}

void Instance::allocateOutputs(size_t samples) {
    for (int k = 0; k < yp::pins::kKeys; ++k) {
        // assign() may move the samples, so each address is handed over afterwards, again on every
        // call.
        outputs[k].assign(samples, 0.0f);
        setOutputBuffer(k, outputs[k].data());
    }
    fillOutputs();
}

void Instance::fillOutputs(uint32_t pattern) {
    // Copied as bits, because a NaN never compares equal to itself; outputBits() reads the same
    // bits back for an exact comparison.
    for (auto& buffer : outputs)
        for (float& sample : buffer) std::memcpy(&sample, &pattern, sizeof pattern);
}

uint32_t Instance::outputBits(int key, size_t sample) const {
    uint32_t bits;
    std::memcpy(&bits, &outputs[key][sample], sizeof bits);
    return bits;
}

void Instance::midi(int32_t clock, uint32_t message, int32_t pinId) {
    event({clock, static_cast<int32_t>(yp::ModuleEventKind::Midi), static_cast<int32_t>(message), pinId, 0});
}

void Instance::pinStatus(int32_t pin, int32_t status, int32_t clock) {
    event({clock, static_cast<int32_t>(yp::ModuleEventKind::PinStatus), status, 0, pin});
}

}  // namespace yphost
