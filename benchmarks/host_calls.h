// The decoder's bound as a host sees it: the 25 calls of one note message, made from a loaded library
// (a shared object, a DLL on Windows) into a callback that lives in the program.
#pragma once

#include <cstdint>

#include "framework/host_boundary.h"

#if defined(_WIN32)
#if defined(YP_BENCH_CALLS_BUILD)
#define YP_BENCH_CALLS_API extern "C" __declspec(dllexport)
#else
#define YP_BENCH_CALLS_API extern "C" __declspec(dllimport)
#endif
#else
#define YP_BENCH_CALLS_API extern "C" __attribute__((visibility("default")))
#endif

// Twelve QueryClock and ReportPinState pairs for pins 3 to 14, then EmitMidi of message on pin 2.
YP_BENCH_CALLS_API void YP_CALL ypbenchNoteHostCalls(yp::HostCallback call, yp::PluginRecord* record,
                                                     int32_t message);
