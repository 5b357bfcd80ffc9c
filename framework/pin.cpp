#include "framework/pin.h"

#include <cstring>

#include "framework/module_base.h"

namespace yp {

void Pin::init(ModuleBase* owner, int32_t pinIndex, int32_t pinKind, void* valueAddress) noexcept {
    module = owner;
    index = pinIndex;
    kind = pinKind;
    valuePtr = valueAddress;
    status = 0;
    std::memset(storage, 0, sizeof storage);
    if (valueAddress != nullptr) return;  // the module's own variable: the host is not asked

    switch (static_cast<PinKind>(pinKind)) {
        case PinKind::Enumerated:
        case PinKind::Byte:
        case PinKind::Word:
            valuePtr = storage;  // cleared above: 16-, 8- or 32-bit zero
            break;
        case PinKind::Stream: {
            const auto word = static_cast<uint32_t>(module->callHost(HostOpcode::QueryPinWord, index));
            std::memcpy(storage, &word, sizeof word);
            valuePtr = storage;
            break;
        }
        default:  // Midi and unnamed kinds have no value
            break;
    }
}

void Pin::setStatus(int32_t newStatus) noexcept {
    status = newStatus;
    module->onPinStatusChange(*this);
    if (newStatus == kStatusTransient) status = 0;
}

}  // namespace yp
