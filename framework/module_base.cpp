#include "framework/module_base.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace yp {

ModuleBase::ModuleBase(HostCallback callback, void* hostData) noexcept : hostCallback(callback) {
    std::memset(&record, 0, sizeof record);
    record.magic = kPluginMagic;
    record.version = kPluginRecordVersion;
    record.hostData = hostData;
    record.module = static_cast<void*>(this);
    record.dispatchEntry = &dispatchEntry;
    record.processEntry = processOperation;
    record.eventEntry = &eventEntry;
}

ModuleBase::~ModuleBase() { destroyPinTable(); }

int32_t YP_CALL ModuleBase::dispatchEntry(PluginRecord* rec, int32_t opcode, int32_t index, int32_t value,
                                          void* ptr, float opt) noexcept {
    return static_cast<ModuleBase*>(rec->module)->dispatch(opcode, index, value, ptr, opt);
}

void YP_CALL ModuleBase::eventEntry(void* module, const ModuleEvent* event) noexcept {
    if (event != nullptr) static_cast<ModuleBase*>(module)->deliverEvent(*event);
}

void YP_CALL ModuleBase::processNothing(void*, int32_t, int32_t) noexcept {}

int32_t ModuleBase::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) noexcept {
    switch (static_cast<uint32_t>(opcode)) {
        case static_cast<uint32_t>(ModuleOpcode::Open):
            open();
            return 0;
        case static_cast<uint32_t>(ModuleOpcode::Close):
            close();
            delete this;  // the record goes with the instance: touch nothing after this
            return 1;
        case static_cast<uint32_t>(ModuleOpcode::SetSampleRate):
            setSampleRate(opt);
            return 0;
        case static_cast<uint32_t>(ModuleOpcode::SetBlockSize):
            setBlockSize(value);
            return 0;
        case static_cast<uint32_t>(ModuleOpcode::DescribePin):
            // The host's record is passed on uncleared; a null record has nowhere to be written.
            return ptr != nullptr && describePin(index, static_cast<PinProperties*>(ptr)) ? 1 : 0;
        case static_cast<uint32_t>(ModuleOpcode::Opcode8):
            onOpcode8();
            return 0;
        case static_cast<uint32_t>(ModuleOpcode::Opcode12):
            onOpcode12(value, index, ptr);  // value first
            return 0;
        default:
            return 0;
    }
}

bool ModuleBase::fetchPinProperties(int32_t index, PinProperties* props) noexcept {
    std::memset(props, 0, sizeof *props);
    return describePin(index, props);
}

void ModuleBase::destroyPinTable() noexcept {
    for (int32_t i = 0; i < builtPinCount; ++i) pins[i].~Pin();
    ::operator delete[](pins, std::nothrow);
    pins = nullptr;
    tableSize = 0;
    builtPinCount = 0;
}

void ModuleBase::open() noexcept {
    const auto count = static_cast<int32_t>(callHost(HostOpcode::QueryPinCount));

    // A count above 0 replaces the table; 0 or less keeps whatever table there is and builds nothing.
    int32_t buildLimit = 0;
    if (count > 0) {
        destroyPinTable();
        // Slots are raw storage; a Pin is constructed only when it is built.
        if (static_cast<uint64_t>(count) <= SIZE_MAX / sizeof(Pin))
            pins = static_cast<Pin*>(::operator new[](static_cast<size_t>(count) * sizeof(Pin), std::nothrow));
        if (pins != nullptr) {
            tableSize = count;
            buildLimit = count;
        }
    }

    const auto build = [this](int32_t i, int32_t kind, void* valueAddress) {
        Pin* pin = new (&pins[i]) Pin();
        builtPinCount = i + 1;
        pin->init(this, i, kind, valueAddress);
    };

    // describePin is asked for 0, 1, ... until it answers false or the count is reached; the
    // description at which the loop stops builds nothing.
    PinProperties props;
    int32_t built = 0;
    while (fetchPinProperties(built, &props) && built < buildLimit) {
        build(built, props.kind, props.valueAddress);
        ++built;
    }

    // Repeats on the last described pin extends its kind, without its value address, to the rest.
    if (built >= 1 && fetchPinProperties(built - 1, &props) && (props.flags & kPinRepeats) != 0) {
        for (int32_t j = built; j < buildLimit; ++j) build(j, props.kind, nullptr);
    }
}

void ModuleBase::deliverEvent(const ModuleEvent& event) noexcept {
    switch (static_cast<ModuleEventKind>(event.kind)) {
        case ModuleEventKind::PinStatus:
            // Only a built pin can take a status; the index is checked at full width.
            if (event.ptrParam >= 0 && event.ptrParam < builtPinCount)
                pins[event.ptrParam].setStatus(event.intParam1);
            break;
        case ModuleEventKind::Midi:
            handleMidi(event.clock, static_cast<uint32_t>(event.intParam1),
                       static_cast<uint16_t>(event.intParam2 & 0xFFFF));
            break;
        case ModuleEventKind::DeferredCall:
            if (event.ptrParam != 0) reinterpret_cast<DeferredOperation>(event.ptrParam)(record.module);
            break;
        default:
            break;
    }
}

void ModuleBase::setProcessOperation(ProcessOperation operation) noexcept {
    if (operation == processOperation) return;
    processOperation = operation;
    record.processEntry = operation;  // the record is current before the host hears of it
    callHost(HostOpcode::ProcessEntryChanged);
}

void ModuleBase::onPinStatusChange(Pin&) noexcept {}
void ModuleBase::close() noexcept {}
void ModuleBase::setSampleRate(float newSampleRate) noexcept { sampleRate = newSampleRate; }
void ModuleBase::setBlockSize(int32_t newBlockSize) noexcept { blockSize = newBlockSize; }
float ModuleBase::getSampleRate() const noexcept { return sampleRate; }
int32_t ModuleBase::getBlockSize() const noexcept { return blockSize; }
bool ModuleBase::describePin(int32_t, PinProperties*) noexcept { return false; }
void ModuleBase::onOpcode8() noexcept {}
void ModuleBase::handleMidi(int32_t, uint32_t, uint16_t) noexcept {}
void ModuleBase::onOpcode12(int32_t, int32_t, void*) noexcept {}

}  // namespace yp
