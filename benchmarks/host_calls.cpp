/*
 * Makes the same calls in the same order as DecoderRig::localCalls, handing each clock answer on
 * as the report's pointer; change both loops together.
 */
#include "benchmarks/host_calls.h"

void YP_CALL ypbenchNoteHostCalls(yp::HostCallback call, yp::PluginRecord* record, int32_t message) {
    for (int32_t pin = 3; pin < 15; ++pin) {
        const intptr_t clock = call(record, static_cast<int32_t>(yp::HostOpcode::QueryClock), 0, 0, nullptr, 0.0f);
        call(record, static_cast<int32_t>(yp::HostOpcode::ReportPinState), pin, 1, reinterpret_cast<void*>(clock),
             0.0f);
    }
    call(record, static_cast<int32_t>(yp::HostOpcode::EmitMidi), 2, message, nullptr, 0.0f);
}
