// The records, entry types and codes that cross the boundary between the host and this plug-in.
//
// Every record is plain data. On a 32-bit build (what the host reads) each field is one 32-bit
// little-endian word and the layout is pinned below with static_assert. A 64-bit build keeps the
// same field order with pointer-sized addresses and pointer-sized words where the host may keep one.
//
// The life of an instance, as the host drives it:
//   getModuleProperties(0, props)        any time; the module type's name, id and about text
//   makeModule(0, kModuleType, cb, data) a new instance; calls nothing; its PluginRecord's address
//   dispatchEntry / eventEntry / processEntry, in any order and any number of times, Open included
//   dispatchEntry(Close)                 the instance and its record are gone
// Nothing is raised across the boundary, nothing is logged, and no answer of the host is tested for
// an error. Calls into one instance must not overlap; separate instances share nothing and may run on
// separate threads. Every call the module makes to the host is made synchronously from inside one of
// the host's calls into it, on that thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling convention of every function that crosses the boundary, in both directions.
#if defined(_WIN32) && !defined(_WIN64)
#define YP_CALL __cdecl
#else
#define YP_CALL
#endif

// Marks the plug-in's exported functions. Only these two names are visible to the host: on Windows
// the .def file lists them, elsewhere the default visibility here plus a version script does.
#if defined(_WIN32)
#define YP_EXPORT extern "C"
#else
#define YP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace yp {

struct PluginRecord;
struct ModuleEvent;

// Codes the module sends to the host through its HostCallback. Every call passes opt 0.0; operands
// not named are 0 (ptr null).
enum class HostOpcode : int32_t {
    ReportPinState = 0,        // index: pin, value: status (always 1, Transient), ptr: sample clock; answer unused
    QueryClock = 3,            // answer: the host's current sample clock, signed 32-bit
    EmitMidi = 4,              // index: MIDI output pin, value: message word, ptr: sample clock; answer unused
    QueryPinWord = 7,          // index: pin; answer: that pin's 32-bit value word (Stream pins without a variable)
    Idle = 10,                 // the module's outputs are steady; answer unused
    QueryPinCount = 14,        // answer: the instance's pin count, signed; 0 or less means none
    ProcessEntryChanged = 22,  // the record's processEntry has just changed; answer unused
};

// Codes the host sends to a record's dispatchEntry. Compared as unsigned 32-bit; any other value
// (4, 5, 7, 9 to 11, above 12, any negative one) does nothing and yields 0. No order is imposed:
// SetSampleRate and SetBlockSize may come before or after Open, and a later Open builds a new pin table
// (a count of 0 or less keeps the old one). What the host means by 8 and 12 is its own business; the
// framework offers them to the module as the hooks onOpcode8 and onOpcode12, under those names.
enum class ModuleOpcode : int32_t {
    Open = 0,           // builds the pin table and starts the module; yields 0
    Close = 1,          // destroys the instance; yields 1; the record is gone afterwards
    SetSampleRate = 2,  // opt: samples per second, stored unchecked; yields 0
    SetBlockSize = 3,   // value: samples per block, stored unchecked; yields 0
    DescribePin = 6,    // index: pin, ptr: host's PinProperties (not cleared first; null: yields 0); yields 1 if described
    Opcode8 = 8,        // hook for the module; yields 0
    Opcode12 = 12,      // hook for the module, called with (value, index, ptr); yields 0
};

// Kind of a pin, in PinProperties::kind. It decides the pin's own value cell when the module keeps no
// variable for the pin.
enum class PinKind : int32_t {
    Enumerated = 0,  // 16-bit choice value
    Midi = 2,        // no value: MIDI travels as events
    Byte = 4,        // 8-bit value
    Stream = 5,      // 32-bit word: for a module variable, the address of a float sample buffer
    Word = 6,        // 32-bit value
};

// Bits of PinProperties::flags.
inline constexpr int32_t kPinRepeats = 8;  // further pins that the host counts repeat this last pin's kind

// Pin status code carried by PinStatus events and ReportPinState calls.
inline constexpr int32_t kStatusTransient = 1;  // seen by onPinStatusChange, then dropped back to 0

// Kind of a host event, in ModuleEvent::kind. Any other code is ignored.
enum class ModuleEventKind : int32_t {
    PinStatus = 0,      // intParam1: new status; ptrParam: index of the pin
    Midi = 2,           // intParam1: MIDI message word; low 16 bits of intParam2: pin id
    DeferredCall = 21,  // ptrParam: a DeferredOperation, run on the instance
};

// Function types of the boundary have C linkage and the C calling convention.
extern "C" {

// The host's callback. record: the calling instance's PluginRecord (the address makeModule returned).
// Called only from inside one of the host's own calls into the instance, on that thread. Null is
// allowed: every call then sends nothing and answers 0 (no pins are built, the clock reads 0).
// The host may call into the instance again from inside its answer (Open, DescribePin, an event or a
// block), though not overlapping another call into it: the instance touches no freed memory and works
// on afterwards, since the decoder looks each gate pin up after the clock answer, where an Open may have
// rebuilt the pin table. A Close from inside an answer stays the host's fault: the instance is gone
// while its code still runs.
using HostCallback = intptr_t(YP_CALL*)(PluginRecord* record, int32_t opcode, int32_t index,
                                        int32_t value, void* ptr, float opt);

// Record entries. dispatchEntry takes the record; processEntry and eventEntry take the record's
// `module` word.
//
// dispatchEntry: one ModuleOpcode with its operands; yields 0 or 1 as the opcode says.
using DispatchEntry = int32_t(YP_CALL*)(PluginRecord* record, int32_t opcode, int32_t index,
                                        int32_t value, void* ptr, float opt);
// processEntry: one block, written from sample firstSample of every connected output buffer on. Before
// the first Open it does nothing. After Open every call counts one block for the idle notice, whatever
// sampleCount is; a sampleCount of 0 or less writes no sample. An output whose buffer address is null
// (the address is cleared at creation) is skipped. Changes only through ProcessEntryChanged.
using ProcessEntry = void(YP_CALL*)(void* module, int32_t firstSample, int32_t sampleCount);
// eventEntry: one ModuleEvent, read and not kept; a null event does nothing.
using EventEntry = void(YP_CALL*)(void* module, const ModuleEvent* event);

// What a DeferredCall event carries in ptrParam: a plain function, called with the instance (the
// record's `module` word) as its only argument. The host passes the function's address as the integer.
using DeferredOperation = void(YP_CALL*)(void* module);

}  // extern "C"

// The host-facing record of one instance. Lives inside the instance from makeModule to Close; the
// module writes it only when constructed and, for processEntry, when its process operation changes.
struct PluginRecord {
    uint32_t magic;               // 0: kPluginMagic
    uint32_t version;             // 4: kPluginRecordVersion
    void* hostData;               // 8: makeModule's hostData, owned by the host, never read or changed
    void* module;                 // 12: the instance; first argument of processEntry and eventEntry
    intptr_t reserved0;           // 16: 0
    DispatchEntry dispatchEntry;  // 20: opcode dispatcher
    ProcessEntry processEntry;    // 24: current process operation, called once per block
    EventEntry eventEntry;        // 28: host event delivery
    intptr_t reserved1[4];        // 32..47: 0
};

inline constexpr uint32_t kPluginMagic = 0x5345504C;  // bytes 'L' 'P' 'E' 'S' in memory order
inline constexpr uint32_t kPluginRecordVersion = 1;

// Describes one pin. A module's describePin fills it; the framework clears it before each of its own
// requests, the host's DescribePin request passes the host's record on as it is.
struct PinProperties {
    void* valueAddress;       // 0: module variable the host writes the pin's value into, or null
    int32_t direction;        // 4: 0 input, 1 output
    int32_t kind;             // 8: a PinKind
    const char* name;         // 12: NUL-terminated, static
    const char* defaultText;  // 16: default value as text, static
    const char* kindText;     // 20: qualifies the kind, e.g. an Enumerated pin's choice list
    int32_t flags;            // 24: kPinRepeats; no other bit is read
    int32_t spare;            // 28: written by no describer
};

// One time-stamped host event. The module reads these five words only and stores nothing of them.
// A PinStatus for an index that names no built pin, and a DeferredCall without an operation, do
// nothing. A Midi event is decoded whether or not the instance is open or has all its pins: the gates
// and the hold counter change, and the host is called only about pins that exist.
struct ModuleEvent {
    int32_t clock;      // 0: sample clock of the event
    int32_t kind;       // 4: a ModuleEventKind
    int32_t intParam1;  // 8: PinStatus: status; Midi: message word
    int32_t intParam2;  // 12: Midi: pin id in the low 16 bits
    intptr_t ptrParam;  // 16: PinStatus: pin index; DeferredCall: a DeferredOperation
};

// The host's description record of a module type, filled by getModuleProperties. Words not listed as
// written keep what the host put there.
struct ModuleProperties {
    const char* name;          // 0: the module's name, static
    const char* id;            // 4: the same storage as name
    const char* about;         // 8: about text, static
    intptr_t unused0;          // 12: not written
    intptr_t unused1;          // 16: not written
    int32_t interfaceVersion;  // 20: kInterfaceVersion, written for every index
};

inline constexpr int32_t kInterfaceVersion = 2120;

// The one module type of this plug-in: getModuleProperties and makeModule take index 0, and makeModule
// also the type number below; any other answers 0 or null and allocates nothing.
inline constexpr int32_t kModuleIndex = 0;
inline constexpr int32_t kModuleType = 1;

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(PluginRecord) == 48);
static_assert(offsetof(PluginRecord, magic) == 0 && offsetof(PluginRecord, version) == 4);
static_assert(offsetof(PluginRecord, hostData) == 8 && offsetof(PluginRecord, module) == 12);
static_assert(offsetof(PluginRecord, reserved0) == 16 && offsetof(PluginRecord, dispatchEntry) == 20);
static_assert(offsetof(PluginRecord, processEntry) == 24 && offsetof(PluginRecord, eventEntry) == 28);
static_assert(offsetof(PluginRecord, reserved1) == 32);

static_assert(sizeof(PinProperties) == 32);
static_assert(offsetof(PinProperties, valueAddress) == 0 && offsetof(PinProperties, direction) == 4);
static_assert(offsetof(PinProperties, kind) == 8 && offsetof(PinProperties, name) == 12);
static_assert(offsetof(PinProperties, defaultText) == 16 && offsetof(PinProperties, kindText) == 20);
static_assert(offsetof(PinProperties, flags) == 24 && offsetof(PinProperties, spare) == 28);

static_assert(sizeof(ModuleEvent) == 20);
static_assert(offsetof(ModuleEvent, clock) == 0 && offsetof(ModuleEvent, kind) == 4);
static_assert(offsetof(ModuleEvent, intParam1) == 8 && offsetof(ModuleEvent, intParam2) == 12);
static_assert(offsetof(ModuleEvent, ptrParam) == 16);

static_assert(offsetof(ModuleProperties, name) == 0 && offsetof(ModuleProperties, id) == 4);
static_assert(offsetof(ModuleProperties, about) == 8);
static_assert(offsetof(ModuleProperties, interfaceVersion) == 20);
#endif

}  // namespace yp
