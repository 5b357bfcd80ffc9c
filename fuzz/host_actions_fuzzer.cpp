// Reads its input as a script of host actions on up to four live instances of the plug-in file, loaded
// through the host layer as the host loads it, and checks every step against the note gate model:
// results, every host call (opcode, operands, record), the record's words, and every sample of every
// buffer, guard zones included. Any mismatch aborts, so libFuzzer keeps the input.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/host_boundary.h"
#include "framework/pin.h"
#include "host/plugin_library.h"
#include "host/recording_host.h"
#include "notegate/note_gate_module.h"
#include "tests/note_gate_model.h"

using yphost::HostCall;
using ypmodel::kKeys;

namespace {

// Largest allocation the sanitizer grants (see __asan_default_options): a bigger pin table fails as
// memory exhaustion would, and the model expects no pins from it.
constexpr uint64_t kAllocationCapBytes = uint64_t{64} << 20;

constexpr int kSlots = 4;
constexpr int kArenas = 6;
constexpr int32_t kArenaSamples = 1024;  // samples a block may write: past where the fill turns to string stores
constexpr int32_t kGuard = 32;           // canary samples before and after them
constexpr int32_t kArenaTotal = kGuard + kArenaSamples + kGuard;
constexpr int32_t kIdleBlockLimit = 4096;  // longest block when no output is connected: it loops for nothing

size_t step = 0;  // action number within the current input, for the failure message

[[noreturn]] void fail(const char* format, ...) {
    std::fprintf(stderr, "host action %zu: ", step);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

// The input as a stream of values; past its end every value is 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : at(data), left(size) {}
    bool done() const { return left == 0; }
    uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{byte()} << (8 * i);
        return w;
    }
    int32_t int32() { return static_cast<int32_t>(word()); }
    // Mostly small (-8..119), else any 32-bit value.
    int32_t smallOrAny() {
        const uint8_t selector = byte();
        return selector & 0x80 ? int32() : static_cast<int32_t>(selector) - 8;
    }
    intptr_t pointerWord() {
        const uint8_t selector = byte();
        if ((selector & 0xC0) == 0) return static_cast<intptr_t>(selector) - 8;
        uint64_t w = word();
        if (selector & 0x40) w |= uint64_t{word()} << 32;
        return static_cast<intptr_t>(w);
    }
    float anyFloat() {
        const uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* at;
    size_t left;
};

uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Host-owned sample memory, and what each sample should hold by the model.
struct Arena {
    std::vector<float> memory;
    std::vector<uint32_t> expected;
    void fill(uint32_t pattern) {
        memory.assign(kArenaTotal, 0.0f);
        expected.assign(kArenaTotal, pattern);
        for (float& sample : memory) std::memcpy(&sample, &pattern, sizeof pattern);
    }
};
std::array<Arena, kArenas> arenas;

struct Connection {
    int arena = -1;  // -1: null buffer
    int32_t offset = 0;  // of the buffer's sample 0, from the end of the arena's front guard
};

int deferredRuns = 0;
void* deferredModule = nullptr;
void YP_CALL deferredOperation(void* module) {
    ++deferredRuns;
    deferredModule = module;
}

// One instance as the host holds it, with the model of what it should be doing.
struct Slot {
    bool alive = false;
    bool withCallback = true;
    yp::PluginRecord* rec = nullptr;
    yp::PluginRecord atCreation{};  // the words the module may never change
    yp::ProcessEntry processNothing = nullptr;
    yp::ProcessEntry entry = nullptr;  // the host's current processEntry
    yphost::RecordingHost host;
    ypmodel::NoteGateModel model;
    void* octaveAddress = nullptr;              // from DescribePin 0, once asked
    std::array<void*, kKeys> outputAddress{};   // from DescribePin 3..14, once asked
    std::array<Connection, kKeys> outputs{};
};
std::array<Slot, kSlots> slots;

intptr_t YP_CALL hostCallback(yp::PluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                              float opt) {
    auto* slot = static_cast<Slot*>(record->hostData);
    if (slot < slots.data() || slot >= slots.data() + kSlots) fail("a host call with a foreign hostData word");
    if (!slot->alive || slot->rec != record) fail("a host call with the record of no live instance");
    if (!slot->withCallback) fail("a host call from an instance made without a callback");
    if (opcode == static_cast<int32_t>(yp::HostOpcode::ProcessEntryChanged)) slot->entry = record->processEntry;
    return slot->host.answer({record, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
}

std::string describeCalls(const std::vector<HostCall>& calls) {
    std::string text;
    char line[160];
    for (const HostCall& c : calls) {
        std::snprintf(line, sizeof line, "\n    opcode %d index %d value 0x%08x ptr %lld opt %g", c.opcode, c.index,
                      static_cast<uint32_t>(c.value), static_cast<long long>(c.ptr), static_cast<double>(c.opt));
        text += line;
    }
    return text;
}

void expectCalls(Slot& slot, const std::vector<HostCall>& expected, const char* what) {
    if (slot.host.calls == expected) return;
    fail("%s of instance %d: host calls differ\n  expected:%s\n  made:%s", what, static_cast<int>(&slot - slots.data()),
         describeCalls(expected).c_str(), describeCalls(slot.host.calls).c_str());
}

void expectNoCalls(Slot& slot, const char* what) { expectCalls(slot, {}, what); }

// Pin count as the module will see it: no callback answers 0.
int32_t answeredPinCount(const Slot& slot) { return slot.withCallback ? slot.host.pinCount : 0; }

bool tableFits(int32_t count) {
    return static_cast<uint64_t>(count) * sizeof(yp::Pin) <= kAllocationCapBytes;
}

// After every action: the records are intact, nobody wrote a sample the model did not, and the
// instances not acted on called nothing.
void checkWorld() {
    for (Slot& slot : slots) {
        if (!slot.alive) continue;
        const yp::PluginRecord& r = *slot.rec;
        const yp::PluginRecord& c = slot.atCreation;
        if (r.magic != c.magic || r.version != c.version || r.hostData != c.hostData || r.module != c.module ||
            r.reserved0 != 0 || r.dispatchEntry != c.dispatchEntry || r.eventEntry != c.eventEntry)
            fail("the record of instance %d changed", static_cast<int>(&slot - slots.data()));
        for (intptr_t reserved : r.reserved1)
            if (reserved != 0) fail("a reserved record word is no longer 0");
        if (slot.withCallback && r.processEntry != slot.entry)
            fail("processEntry changed without ProcessEntryChanged");
        const bool rendering = r.processEntry != slot.processNothing;
        if (rendering != slot.model.opened) fail("processEntry is %s", rendering ? "set before Open" : "not set by Open");
        if (!slot.host.calls.empty()) fail("instance %d called the host unasked", static_cast<int>(&slot - slots.data()));
    }
    for (int a = 0; a < kArenas; ++a) {
        if (std::memcmp(arenas[a].memory.data(), arenas[a].expected.data(), kArenaTotal * sizeof(float)) == 0) continue;
        for (int32_t i = 0; i < kArenaTotal; ++i)
            if (floatBits(arenas[a].memory[i]) != arenas[a].expected[i])
                fail("arena %d sample %d (%s) holds 0x%08x, expected 0x%08x", a, i - kGuard,
                     i < kGuard || i >= kGuard + kArenaSamples ? "guard zone" : "buffer",
                     floatBits(arenas[a].memory[i]), arenas[a].expected[i]);
    }
}

Slot* pickLive(Script& s) {
    Slot& slot = slots[s.byte() % kSlots];
    return slot.alive ? &slot : nullptr;
}

const yphost::PluginLibrary* library = nullptr;

void actMake(Script& s) {
    Slot* slot = nullptr;
    for (Slot& candidate : slots)
        if (!candidate.alive) {
            slot = &candidate;
            break;
        }
    const uint8_t how = s.byte();
    const int32_t index = how & 1 ? s.smallOrAny() : 0;
    const int32_t type = how & 2 ? s.smallOrAny() : 1;
    const bool withCallback = (how & 4) == 0;
    if (slot == nullptr) return;  // four are alive: the host makes no more
    yp::PluginRecord* rec = library->makeModule(index, type, withCallback ? &hostCallback : nullptr, slot);
    const bool valid = index == 0 && type == 1;
    if (rec == nullptr) {
        if (valid) fail("makeModule(0, 1) gave no instance");
        return;
    }
    if (!valid) fail("makeModule(%d, %d) made an instance", index, type);
    if (rec->magic != yp::kPluginMagic || rec->version != yp::kPluginRecordVersion || rec->hostData != slot ||
        rec->module == nullptr || rec->dispatchEntry == nullptr || rec->processEntry == nullptr ||
        rec->eventEntry == nullptr)
        fail("a new record is not filled in");
    *slot = Slot{};
    slot->alive = true;
    slot->withCallback = withCallback;
    slot->rec = rec;
    slot->atCreation = *rec;
    slot->processNothing = rec->processEntry;
    slot->entry = rec->processEntry;
    slot->host.pinCount = ypmodel::kPins;
}

void actHostAnswers(Script& s) {
    Slot* slot = pickLive(s);
    const int32_t pinCount = s.smallOrAny();
    const int32_t clockNext = s.int32();
    const int32_t clockStep = s.smallOrAny();
    if (slot == nullptr) return;
    slot->host.pinCount = pinCount;
    slot->host.clockNext = clockNext;
    slot->host.clockStep = clockStep;
}

void actOpen(Slot& slot, int32_t index, int32_t value, void* ptr, float opt) {
    const int32_t count = answeredPinCount(slot);
    const bool first = slot.model.open(count, count > 0 && tableFits(count));
    const int32_t result = slot.rec->dispatchEntry(slot.rec, 0, index, value, ptr, opt);
    if (result != 0) fail("Open yielded %d", result);
    if (slot.withCallback) expectCalls(slot, ypmodel::openCalls(slot.rec, first), "Open");
    else slot.entry = slot.rec->processEntry;  // no notice: this host reads the record afresh
    slot.host.clearCalls();
}

void actClose(Slot& slot, int32_t index, int32_t value, void* ptr, float opt) {
    const int32_t result = slot.rec->dispatchEntry(slot.rec, 1, index, value, ptr, opt);
    expectNoCalls(slot, "Close");
    if (result != 1) fail("Close yielded %d", result);
    slot.alive = false;
    slot.rec = nullptr;
}

// Host pointers for opcodes that take none: any word, never followed by the module.
void* anyPointer(Script& s) { return reinterpret_cast<void*>(s.pointerWord()); }

void actDescribe(Slot& slot, int32_t index, bool withRecord, uint8_t pattern);

void actDispatch(Script& s) {
    Slot* slot = pickLive(s);
    const uint8_t selector = s.byte();
    const int32_t opcode = selector < 0xF0 ? selector % 16 : s.int32();
    const int32_t index = s.smallOrAny();
    const int32_t value = s.int32();
    const float opt = s.anyFloat();
    if (slot == nullptr) return;
    switch (static_cast<uint32_t>(opcode)) {
        case 0:
            actOpen(*slot, index, value, anyPointer(s), opt);
            return;
        case 1:
            actClose(*slot, index, value, anyPointer(s), opt);
            return;
        case 6: {
            const bool withRecord = s.byte() & 1;
            actDescribe(*slot, index, withRecord, s.byte());
            return;
        }
        default: {
            const int32_t result = slot->rec->dispatchEntry(slot->rec, opcode, index, value, anyPointer(s), opt);
            if (result != 0) fail("opcode %d yielded %d", opcode, result);
            expectNoCalls(*slot, "an opcode");
        }
    }
}

constexpr const char* kGateNames[kKeys] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool textIs(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// DescribePin into a host record filled with `pattern` (or none): the row's words and no others change,
// and a value address lies inside the instance, apart from the others, where it was the last time.
void actDescribe(Slot& slot, int32_t index, bool withRecord, uint8_t pattern) {
    auto* props = withRecord ? new yp::PinProperties : nullptr;
    if (props != nullptr) std::memset(props, pattern, sizeof *props);
    yp::PinProperties before;
    std::memset(&before, pattern, sizeof before);
    const int32_t result = slot.rec->dispatchEntry(slot.rec, 6, index, 0, props, 0.0f);
    expectNoCalls(slot, "DescribePin");
    const bool described = props != nullptr && index >= 0 && index < ypmodel::kPins;
    if (result != (described ? 1 : 0)) fail("DescribePin(%d) yielded %d", index, result);
    if (props == nullptr) return;
    yp::PinProperties want = before;
    if (described) {
        want.direction = index == 0 || index == 1 ? 0 : 1;
        if (index == 0) {
            want.kind = static_cast<int32_t>(yp::PinKind::Enumerated);
            if (!textIs(props->name, "Octave") || !textIs(props->defaultText, "3") ||
                !textIs(props->kindText, "0=0,1=12,2=24,3=36,4=48,5=60,6=72,7=84,8=96,9=108,10=120,11=132"))
                fail("the Octave pin's texts are wrong");
            want.name = props->name;
            want.defaultText = props->defaultText;
            want.kindText = props->kindText;
            want.valueAddress = props->valueAddress;
        } else if (index <= 2) {
            want.kind = static_cast<int32_t>(yp::PinKind::Midi);
            if (!textIs(props->name, index == 1 ? "MIDI In" : "MIDI Out")) fail("pin %d's name is wrong", index);
            want.name = props->name;
        } else {
            want.kind = static_cast<int32_t>(yp::PinKind::Stream);
            if (!textIs(props->name, kGateNames[index - 3]) || !textIs(props->defaultText, "0"))
                fail("gate pin %d's texts are wrong", index);
            want.name = props->name;
            want.defaultText = props->defaultText;
            want.valueAddress = props->valueAddress;
        }
    }
    if (std::memcmp(props, &want, sizeof want) != 0) fail("DescribePin(%d) wrote words it should not", index);
    if (described && (index == 0 || index >= 3)) {
        auto* at = static_cast<unsigned char*>(props->valueAddress);
        auto* module = static_cast<unsigned char*>(slot.rec->module);
        const size_t size = index == 0 ? sizeof(int16_t) : sizeof(float*);
        if (at < module || at + size > module + sizeof(yp::NoteGateModule))
            fail("pin %d's value address is outside the instance", index);
        void*& known = index == 0 ? slot.octaveAddress : slot.outputAddress[index - 3];
        if (known != nullptr && known != at) fail("pin %d's value address moved", index);
        known = at;
        std::vector<std::pair<unsigned char*, size_t>> cells;
        if (slot.octaveAddress) cells.push_back({static_cast<unsigned char*>(slot.octaveAddress), sizeof(int16_t)});
        for (void* out : slot.outputAddress)
            if (out) cells.push_back({static_cast<unsigned char*>(out), sizeof(float*)});
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t j = i + 1; j < cells.size(); ++j)
                if (cells[i].first < cells[j].first + cells[j].second && cells[j].first < cells[i].first + cells[i].second)
                    fail("two value addresses overlap");
    }
    delete props;
}

void actDescribeAction(Script& s) {
    Slot* slot = pickLive(s);
    const int32_t index = s.smallOrAny();
    const uint8_t how = s.byte();
    if (slot != nullptr) actDescribe(*slot, index, (how & 1) == 0, how);
}

void writeOctave(Slot& slot, int16_t value) {
    if (slot.octaveAddress == nullptr) return;  // the host has not been told where
    std::memcpy(slot.octaveAddress, &value, sizeof value);
    slot.model.octaveBase = value;
}

void connect(Slot& slot, int key, Connection connection) {
    if (slot.outputAddress[key] == nullptr) return;
    float* buffer = connection.arena < 0 ? nullptr
                                         : arenas[connection.arena].memory.data() + kGuard + connection.offset;
    std::memcpy(slot.outputAddress[key], &buffer, sizeof buffer);
    slot.outputs[key] = connection;
}

Connection pickConnection(Script& s) {
    const uint8_t which = s.byte();
    const uint8_t low = s.byte();
    const auto offset = static_cast<uint16_t>(low | s.byte() << 8);
    if (which % (kArenas + 1) == kArenas) return {};
    return {which % (kArenas + 1), offset % kArenaSamples};
}

void actOctave(Script& s) {
    Slot* slot = pickLive(s);
    const uint8_t selector = s.byte();
    const int16_t value = selector < 12 ? static_cast<int16_t>(12 * selector) : static_cast<int16_t>(s.word());
    if (slot != nullptr) writeOctave(*slot, value);
}

void actConnect(Script& s) {
    Slot* slot = pickLive(s);
    const int key = s.byte() % kKeys;
    const Connection connection = pickConnection(s);
    if (slot != nullptr) connect(*slot, key, connection);
}

// What a host does after making an instance: describes every pin, sets the Octave choice and gives
// the outputs their buffers (each its own arena, or one shared, at the offsets the input says).
void actWire(Script& s) {
    Slot* slot = pickLive(s);
    const uint8_t choice = s.byte();
    const uint8_t layout = s.byte();
    const int32_t stride = s.byte() % 48;
    if (slot == nullptr) return;
    for (int32_t pin = 0; pin <= ypmodel::kPins; ++pin) actDescribe(*slot, pin, true, 0xA5);
    writeOctave(*slot, static_cast<int16_t>(12 * (choice % 12)));
    for (int key = 0; key < kKeys; ++key) {
        const int arena = layout & 1 ? layout % kArenas : key % kArenas;
        connect(*slot, key, {arena, (key * stride) % kArenaSamples});
    }
}

// Delivers one event from a record of its own, so that a read past its words is caught.
void deliver(Slot& slot, int32_t clock, int32_t kind, int32_t p1, int32_t p2, intptr_t ptr) {
    auto* event = new yp::ModuleEvent{clock, kind, p1, p2, ptr};
    slot.rec->eventEntry(slot.rec->module, event);
    delete event;
}

void midi(Slot& slot, int32_t clock, uint32_t word, int32_t pinId) {
    const std::vector<HostCall> expected =
        ypmodel::midiCalls(slot.rec, slot.model.builtPins, clock, word, slot.host.clockNext, slot.host.clockStep);
    slot.model.midi(word);
    deliver(slot, clock, static_cast<int32_t>(yp::ModuleEventKind::Midi), static_cast<int32_t>(word), pinId, 0);
    expectCalls(slot, slot.withCallback ? expected : std::vector<HostCall>{}, "a MIDI message");
    slot.host.clearCalls();
}

void actMidi(Script& s) {
    Slot* slot = pickLive(s);
    const int32_t clock = s.int32();
    const uint32_t word = s.word();
    const int32_t pinId = s.int32();
    if (slot != nullptr) midi(*slot, clock, word, pinId);
}

// A note or controller built around the window, so that keys are hit and their edges tried.
void actNote(Script& s) {
    Slot* slot = pickLive(s);
    const uint8_t status = s.byte();
    const uint8_t near = s.byte();
    const uint8_t second = s.byte();
    const uint8_t top = s.byte();
    const int32_t clock = s.smallOrAny();
    if (slot == nullptr) return;
    const uint32_t first = static_cast<uint32_t>(slot->model.octaveBase + near % 16 - 2) & 0xFF;
    midi(*slot, clock, status | first << 8 | uint32_t{second} << 16 | uint32_t{top} << 24, 1);
}

void actPinStatus(Script& s) {
    Slot* slot = pickLive(s);
    const intptr_t pin = s.pointerWord();
    const int32_t status = s.smallOrAny();
    const int32_t clock = s.int32();
    if (slot == nullptr) return;
    deliver(*slot, clock, static_cast<int32_t>(yp::ModuleEventKind::PinStatus), status, s.int32(), pin);
    expectNoCalls(*slot, "a pin status event");
}

void actDeferred(Script& s) {
    Slot* slot = pickLive(s);
    const bool withOperation = s.byte() & 1;
    const int32_t p1 = s.int32();
    if (slot == nullptr) return;
    const int runsBefore = deferredRuns;
    deferredModule = nullptr;
    deliver(*slot, s.int32(), static_cast<int32_t>(yp::ModuleEventKind::DeferredCall), p1, p1,
            withOperation ? reinterpret_cast<intptr_t>(&deferredOperation) : 0);
    expectNoCalls(*slot, "a deferred call");
    if (deferredRuns != runsBefore + (withOperation ? 1 : 0)) fail("the deferred operation ran %d times", deferredRuns - runsBefore);
    if (withOperation && deferredModule != slot->rec->module) fail("the deferred operation got another instance");
}

void actUnknownEvent(Script& s) {
    Slot* slot = pickLive(s);
    int32_t kind = s.int32();
    const int32_t p1 = s.int32();
    const int32_t p2 = s.int32();
    const intptr_t ptr = s.pointerWord();
    if (slot == nullptr) return;
    if (kind == 0 || kind == 2 || kind == 21) kind ^= 0x40000000;  // only kinds the module ignores
    if (p1 == 0 && p2 == 0) {
        slot->rec->eventEntry(slot->rec->module, nullptr);  // an entry call without an event
        expectNoCalls(*slot, "an event entry call without an event");
        return;
    }
    deliver(*slot, s.int32(), kind, p1, p2, ptr);
    expectNoCalls(*slot, "an event of unknown kind");
}

// A block through the host's processEntry. A positive count fits every connected buffer; with no
// buffer connected any firstSample goes. Counts of 0 or less take any firstSample.
void actBlock(Script& s) {
    Slot* slot = pickLive(s);
    const uint8_t mode = s.byte();
    const int32_t a = s.int32();
    const int32_t b = s.int32();
    const uint8_t pair = mode & 2 ? s.byte() : 0;
    if (slot == nullptr) return;
    int32_t firstSample = a;
    int32_t count = 0;
    if (mode & 1) {
        count = b > 0 ? -b : b;  // 0 or negative
    } else {
        int32_t low = INT32_MIN, high = INT32_MAX;  // firstSample + i must stay in [low, high) for every buffer
        bool any = false;
        for (const Connection& c : slot->outputs) {
            if (c.arena < 0) continue;
            any = true;
            low = std::max(low, -c.offset);
            high = std::min(high, kArenaSamples - c.offset);
        }
        if (!any) {
            count = 1 + static_cast<int32_t>(static_cast<uint32_t>(b) % kIdleBlockLimit);
        } else {
            count = 1 + static_cast<int32_t>(static_cast<uint32_t>(b) % static_cast<uint32_t>(high - low));
            if (mode & 2) {
                // A count at the edge of overlap: the distance between two outputs in one arena, give or take one.
                const Connection& x = slot->outputs[pair % kKeys];
                const Connection& y = slot->outputs[pair / kKeys % kKeys];
                const int32_t edge = std::abs(x.offset - y.offset) + static_cast<int32_t>(b & 3) - 1;
                if (x.arena >= 0 && x.arena == y.arena && edge >= 1 && edge <= high - low) count = edge;
            }
            firstSample = low + static_cast<int32_t>(static_cast<uint32_t>(a) % static_cast<uint32_t>(high - low - count + 1));
        }
    }
    bool idle = false;
    if (slot->model.opened) {
        // Sample by sample, outputs in order: where buffers overlap the later write stays.
        for (int32_t i = 0; i < count; ++i)
            for (int key = 0; key < kKeys; ++key) {
                const Connection& c = slot->outputs[key];
                if (c.arena >= 0) arenas[c.arena].expected[kGuard + c.offset + firstSample + i] = slot->model.levelBits(key);
            }
        idle = slot->model.block();
    }
    slot->entry(slot->rec->module, firstSample, count);
    expectCalls(*slot, ypmodel::blockCalls(slot->rec, idle && slot->withCallback), "a block");
    slot->host.clearCalls();
}

void actRefill(Script& s) {
    const uint8_t which = s.byte();
    arenas[which % kArenas].fill(0x7FC00000u | s.word() % 0x3FFFFF | 1);  // a quiet NaN no level can equal
}

void actModuleProperties(Script& s) {
    const int32_t index = s.smallOrAny();
    const uint8_t how = s.byte();
    if (how & 1) {
        if (library->getModuleProperties(index, nullptr) != 0) fail("getModuleProperties without a record yielded 1");
        return;
    }
    auto* props = new yp::ModuleProperties;
    std::memset(props, how, sizeof *props);
    yp::ModuleProperties want;
    std::memset(&want, how, sizeof want);
    want.interfaceVersion = yp::kInterfaceVersion;
    const int32_t result = library->getModuleProperties(index, props);
    if (result != (index == 0 ? 1 : 0)) fail("getModuleProperties(%d) yielded %d", index, result);
    if (index == 0) {
        if (!textIs(props->name, "Yolta Pellora") || props->id != props->name || props->about == nullptr ||
            std::strncmp(props->about, "Yolta Pellora v1.4\n", 19) != 0)
            fail("the module's description is wrong");
        want.name = props->name;
        want.id = props->id;
        want.about = props->about;
    }
    if (std::memcmp(props, &want, sizeof want) != 0) fail("getModuleProperties(%d) wrote words it should not", index);
    delete props;
}

void runAction(Script& s) {
    switch (s.byte() % 17) {
        case 0: actMake(s); break;
        case 1: actHostAnswers(s); break;
        case 2:
            if (Slot* slot = pickLive(s)) actOpen(*slot, 0, 0, nullptr, 0.0f);
            break;
        case 3:
            if (Slot* slot = pickLive(s)) actClose(*slot, 0, 0, nullptr, 0.0f);
            break;
        case 4: actDispatch(s); break;
        case 5: actDescribeAction(s); break;
        case 6: actOctave(s); break;
        case 7: actConnect(s); break;
        case 8: actWire(s); break;
        case 9: actMidi(s); break;
        case 10: actNote(s); break;
        case 11: actPinStatus(s); break;
        case 12: actDeferred(s); break;
        case 13: actUnknownEvent(s); break;
        case 14: actBlock(s); break;
        case 15: actRefill(s); break;
        default: actModuleProperties(s); break;
    }
}

}  // namespace

// A failed allocation returns null, as the module's nothrow allocations expect, and none may exceed
// the cap that the model knows; leaks are reported.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1:detect_stack_use_after_return=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* path = std::getenv("YP_PLUGIN");
    // Loaded once and never unloaded: the fuzzer keeps the plug-in's coverage counters for the whole run.
    auto* loaded = new yphost::PluginLibrary;
    std::string error;
    if (!loaded->load(path != nullptr && *path != '\0' ? path : YP_PLUGIN_PATH, error)) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        std::abort();
    }
    library = loaded;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int a = 0; a < kArenas; ++a) arenas[a].fill(0x7FA5A5A5u + a);
    Script script(data, size);
    for (step = 0; !script.done(); ++step) {
        runAction(script);
        checkWorld();
    }
    // The host ends the session: whatever is alive is closed, and must leave nothing behind.
    for (Slot& slot : slots)
        if (slot.alive) actClose(slot, 0, 0, nullptr, 0.0f);
    checkWorld();
    // The harness frees its own per-input memory too, so that libFuzzer's leak check sees the module alone.
    for (Slot& slot : slots) slot = Slot{};
    return 0;
}
