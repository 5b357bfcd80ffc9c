// One pin of an instance: its index and kind, where its value lives, and its calls to the host.
#pragma once

#include <cstdint>

#include "framework/host_boundary.h"

namespace yp {

class ModuleBase;

class Pin {
public:
    Pin() noexcept = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    virtual ~Pin() = default;

    // Gives the pin its values. With a value address the pin uses the module's variable; without one
    // the kind decides the pin's own cell (a Stream pin asks the host for its word).
    void init(ModuleBase* owner, int32_t pinIndex, int32_t pinKind, void* valueAddress) noexcept;

    // ReportPinState for this pin: the status travels in `value`, the clock in `ptr`. Defined inline in
    // framework/module_base.h, as is emitMidi.
    inline intptr_t reportState(int32_t clock, int32_t newStatus) noexcept;
    // EmitMidi from this pin: the message travels in `value`, the clock in `ptr`.
    inline intptr_t emitMidi(int32_t clock, uint32_t message) noexcept;
    // Stores a status from a PinStatus event and tells the module; a Transient status does not stay.
    void setStatus(int32_t newStatus) noexcept;

    // Public so that modules and the host-facing code can read them; only init and setStatus write.
    void* valuePtr = nullptr;     // module variable, the pin's own storage, or null
    ModuleBase* module = nullptr;  // the instance whose table holds the pin, not owned
    int32_t index = 0;            // place in the table; `index` of the pin's host calls
    int32_t status = 0;           // last status from a PinStatus event
    int32_t kind = 0;             // PinKind code of the description
    alignas(4) unsigned char storage[4] = {};  // the pin's own value cell

private:
    static void* clockAsPtr(int32_t clock) noexcept;
};

}  // namespace yp
