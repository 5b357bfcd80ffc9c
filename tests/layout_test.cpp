// The host-facing records as the 32-bit host sees them: raw bytes at fixed offsets, written and read
// by the plug-in file, never through this program's own struct definitions.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/plugin_fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

// Checks the binary contract between host and module by building and reading records one word at a
// time. RawInstance makes a module and reaches its dispatcher, process and event entries through
// the words at bytes 20, 24 and 28 of its record, while the RecordingHost behind it collects the
// calls the module makes. GuardedBytes puts records and events right before an inaccessible page,
// so that an access past their end faults. To receive samples, a test describes a pin, stores a
// buffer's address in the slot that the description names, opens the instance, sends events and
// then processes a block.
static_assert(sizeof(void*) == 4, "the offsets below are those of 32-bit addresses");

namespace {

using yphost::HostCall;
using yphost::RecordingHost;
using yptest::inWords;
using yptest::midiWord;
using yptest::plugin;

// The offset counts bytes. Copying with memcpy avoids reading memory through a pointer of the
// wrong type and asks for no alignment.
uint32_t wordAt(const void* base, size_t offset) {
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(base) + offset, sizeof word);
    return word;
}
void putWord(void* base, size_t offset, uint32_t word) {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &word, sizeof word);
}
// Also takes function addresses, as the deferred call test needs. No bits are lost, because the
// assertion above fixes addresses at 32 bits.
template <typename T>
uint32_t addressWord(T* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
// T may be a function type, which is why the callers strip the pointer from the entry types first.
template <typename T>
T* fromWord(uint32_t word) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}
// The end is exclusive: 32 and 48 check bytes 32 to 47. An empty range gives true.
bool bytesAre(const void* base, size_t from, size_t to, unsigned char value) {
    for (size_t i = from; i < to; ++i)
        if (static_cast<const unsigned char*>(base)[i] != value) return false;
    return true;
}

// `size` bytes that end where an inaccessible page begins: a read or write past them faults.
class GuardedBytes {
public:
    // Maps two pages and closes the second. The size must not exceed one page, or data() would
    // point before the mapping.
    explicit GuardedBytes(size_t size) : size(size) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page = info.dwPageSize;
        base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // VirtualProtect fails without a place to store the old protection, so the variable is
        // needed though nothing reads it.
        DWORD old;
        if (base != nullptr) VirtualProtect(base + page, page, PAGE_NOACCESS, &old);
#else
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, not null; turning it into null lets the other
        // members test for one value on both platforms.
        base = map == MAP_FAILED ? nullptr : static_cast<unsigned char*>(map);
        if (base != nullptr) mprotect(base + page, page, PROT_NONE);
#endif
    }
    ~GuardedBytes() {
#if defined(_WIN32)
        // MEM_RELEASE demands a size of 0 and the address that VirtualAlloc returned; it frees
        // both pages.
        if (base != nullptr) VirtualFree(base, 0, MEM_RELEASE);
#else
        if (base != nullptr) munmap(base, 2 * page);
#endif
    }
    // The object owns its mapping, and a copy would release the same pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    // Counts back from the page boundary: with pages of 4096 bytes, 20 bytes start at offset 4076
    // and the last one is at 4095. Null when the mapping failed.
    unsigned char* data() const { return base != nullptr ? base + page - size : nullptr; }

private:
    size_t size;
    size_t page = 0;
    unsigned char* base = nullptr;
};

// An instance made through makeModule and reached only through the words of its record.
struct RawInstance {
    RawInstance() {
        host.clockNext = 900;
        // The host's address goes in as the hostData word. The result may be null, so the tests
        // assert on record before they use it.
        record = reinterpret_cast<unsigned char*>(plugin().makeModule(0, 1, &yptest::recordingCallback, &host));
    }
    // Closes an instance that the test left open. The host member still exists while this body
    // runs, so calls made during Close can reach it.
    ~RawInstance() {
        if (record != nullptr) dispatch(1);
    }
    // Reads the record afresh on each call, which matters for byte 24 because Open replaces that
    // entry. Not to be used after Close, when record is null.
    uint32_t word(size_t offset) const { return wordAt(record, offset); }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr) {
        const auto entry = fromWord<std::remove_pointer_t<yp::DispatchEntry>>(word(20));
        const int32_t result = entry(reinterpret_cast<yp::PluginRecord*>(record), opcode, index, value, ptr, 0.0f);
        // Opcode 1 is Close: forgetting the record keeps the destructor from closing it a second
        // time.
        if (opcode == 1) record = nullptr;
        return result;
    }
    // The process and event entries take the module word from byte 12, whereas the dispatcher
    // takes the record itself.
    void process(int32_t first, int32_t count) {
        fromWord<std::remove_pointer_t<yp::ProcessEntry>>(word(24))(fromWord<void>(word(12)), first, count);
    }
    // Delivers the 20 bytes as they are, from memory that ends right after them.
    void event(const unsigned char (&bytes)[20]) {
        // This memory is released when the function returns, so the event is readable only during
        // the call.
        GuardedBytes guarded(20);
        std::memcpy(guarded.data(), bytes, 20);
        fromWord<std::remove_pointer_t<yp::EventEntry>>(word(28))(fromWord<void>(word(12)),
                                                                 reinterpret_cast<const yp::ModuleEvent*>(guarded.data()));
    }

    // The record holds this member's address, so a RawInstance must stay where it was built.
    RecordingHost host;
    unsigned char* record = nullptr;
};

struct RawEvent {
    // In order: clock, kind, MIDI message, pin id, and the word that carries a deferred
    // operation's address.
    uint32_t words[5];
    void into(unsigned char (&bytes)[20]) const {
        // Word i lands at byte 4 * i, so the message, word 2, fills bytes 8 to 11.
        for (size_t i = 0; i < 5; ++i) putWord(bytes, 4 * i, words[i]);
    }
};

TEST(Layout, RecordWordsFromMakeModule) {
    RawInstance instance;
    ASSERT_NE(instance.record, nullptr) << inWords("makeModule(0, 1, ...) made no instance");
    const unsigned char* rec = instance.record;
    EXPECT_TRUE(rec[0] == 'L' && rec[1] == 'P' && rec[2] == 'E' && rec[3] == 'S')
        << inWords("bytes 0 to 3 of the record are not \"LPES\", the magic word 0x5345504C");
    EXPECT_EQ(instance.word(4), 1u) << inWords("the record's word at byte 4 (the version) is ", instance.word(4), ", not 1");
    EXPECT_EQ(instance.word(8), addressWord(&instance.host)) << inWords("the record's word at byte 8 is not the hostData word makeModule was given");
    EXPECT_NE(instance.word(12), 0u) << inWords("the record's word at byte 12 (the module) is 0");
    EXPECT_EQ(instance.word(16), 0u) << inWords("the record's reserved word at byte 16 is not 0");
    for (size_t offset : {20, 24, 28}) EXPECT_NE(instance.word(offset), 0u) << inWords("the record's entry at byte ", offset, " is 0");
    EXPECT_NE(instance.word(20), instance.word(24)) << inWords("the record's dispatcher and process entries are one address");
    EXPECT_NE(instance.word(24), instance.word(28)) << inWords("the record's process and event entries are one address");
    EXPECT_TRUE(bytesAre(rec, 32, 48, 0)) << inWords("the record's reserved bytes 32 to 47 are not all 0");
    // Has to come before the first dispatch, since Open does call the host.
    EXPECT_TRUE(instance.host.calls.empty()) << inWords("makeModule called the host");

    // The entries at 20, 24 and 28 are the dispatcher, the process operation and the event entry.
    unsigned char gate[32] = {};
    ASSERT_EQ(instance.dispatch(6, 3, 0, gate), 1) << inWords("DescribePin for output C, through the entry at byte 20, did not answer 1");
    std::vector<float> buffer(4, -1.0f);
    // Two steps: the description's first word is the address of the module's slot, and the
    // buffer's address is then written into that slot.
    putWord(fromWord<void>(wordAt(gate, 0)), 0, addressWord(buffer.data()));
    // Kept from before Open, to show below that Open put another entry in its place.
    const uint32_t nothing = instance.word(24);
    EXPECT_EQ(instance.dispatch(0), 0) << inWords("Open did not answer 0");
    EXPECT_NE(instance.word(24), nothing) << inWords("Open did not put the renderer's entry into the record's word at byte 24");
    ASSERT_FALSE(instance.host.calls.empty()) << inWords("Open called the host not at all");
    EXPECT_EQ(addressWord(instance.host.calls.front().record), addressWord(rec))
        << inWords("the module's calls to the host do not carry the record's address");
    EXPECT_EQ(instance.host.calls.back().opcode, 22) << inWords("Open did not end with the notice of its new process entry (opcode 22)");

    unsigned char noteOn[20];
    RawEvent{{0, 2, midiWord(0x90, 0, 90), 1, 0}}.into(noteOn);  // Octave never written: note 0 is C
    instance.event(noteOn);
    instance.process(0, 4);
    for (float sample : buffer)
        EXPECT_EQ(sample, 1.0f) << inWords("a note-on of note 0 through the event entry at byte 28 left output C at ", sample, ", not 1.0");
    // Closed by hand so that the answer can be checked; the destructor then finds no record and
    // does nothing.
    EXPECT_EQ(instance.dispatch(1), 1) << inWords("Close did not answer 1");
}

// Which of the eight words of the host's record each description writes.
TEST(Layout, DescribePinWritesWordsZeroToTwentyAndNothingElse) {
    // One instance serves all the rows and is not opened: pins must be describable before Open.
    RawInstance instance;
    ASSERT_NE(instance.record, nullptr) << inWords("makeModule(0, 1, ...) made no instance");
    struct Row {
        int32_t pin;
        // False for the two MIDI pins, whose description must leave the first word alone.
        bool address;
        uint32_t direction, kind;
        const char *name, *defaultText, *kindText;  // null: the word is not written
    };
    // The value is twelve times its label, as in 5=60, so one choice moves the lowest key by one
    // octave of notes.
    const char* choices = "0=0,1=12,2=24,3=36,4=48,5=60,6=72,7=84,8=96,9=108,10=120,11=132";
    std::vector<Row> rows = {{0, true, 0, 0, "Octave", "3", choices},
                             {1, false, 0, 2, "MIDI In", nullptr, nullptr},
                             {2, false, 1, 2, "MIDI Out", nullptr, nullptr}};
    // Keys 0 to 11 become pins 3 to 14, after Octave and the two MIDI pins.
    for (int k = 0; k < 12; ++k) rows.push_back({3 + k, true, 1, 5, yptest::kPinNames[3 + k], "0", nullptr});

    // Four fill bytes read as one word; finding it again means that the description did not write
    // there.
    const uint32_t untouched = 0xABABABAB;
    uint32_t firstGate = 0;
    for (const Row& row : rows) {
        GuardedBytes record(32);
        unsigned char* props = record.data();
        std::memset(props, 0xAB, 32);
        const std::string pin = "pin " + std::to_string(row.pin) + " (" + row.name + ")";
        ASSERT_EQ(instance.dispatch(6, row.pin, 0, props), 1) << inWords("DescribePin for ", pin, " did not answer 1");
        if (row.address) {
            EXPECT_NE(wordAt(props, 0), untouched) << inWords("DescribePin for ", pin, " wrote no value address at byte 0");
            EXPECT_NE(wordAt(props, 0), 0u) << inWords("DescribePin for ", pin, " wrote a value address of 0");
        } else {
            EXPECT_EQ(wordAt(props, 0), untouched) << inWords("DescribePin for ", pin, " wrote a value address, which a MIDI pin has none of");
        }
        EXPECT_EQ(wordAt(props, 4), row.direction) << inWords("DescribePin for ", pin, " wrote direction ", wordAt(props, 4), " at byte 4");
        EXPECT_EQ(wordAt(props, 8), row.kind) << inWords("DescribePin for ", pin, " wrote kind ", wordAt(props, 8), " at byte 8");
        const std::pair<size_t, const char*> texts[] = {{12, row.name}, {16, row.defaultText}, {20, row.kindText}};
        for (const auto& [offset, text] : texts) {
            if (text == nullptr) {
                EXPECT_EQ(wordAt(props, offset), untouched) << inWords("DescribePin for ", pin, " wrote the word at byte ", offset, ", which it has no text for");
            } else {
                // Must stop the test here, because the next check follows the word as an address
                // and the fill pattern is not one.
                ASSERT_NE(wordAt(props, offset), untouched) << inWords("DescribePin for ", pin, " wrote no text address at byte ", offset);
                EXPECT_STREQ(fromWord<const char>(wordAt(props, offset)), text)
                    << inWords("the text at byte ", offset, " of ", pin, "'s description is not \"", text, "\"");
            }
        }
        EXPECT_TRUE(bytesAre(props, 24, 32, 0xAB)) << inWords("DescribePin for ", pin, " wrote bytes 24 to 31, the host's flags and spare word");
        // The rows are in pin order, so this is set before a later output is compared with it.
        if (row.pin == 3) firstGate = wordAt(props, 0);
        if (row.pin >= 3) {
            // The slots for the buffer addresses lie side by side, one 32-bit word each: pin 5 is
            // expected 8 bytes after pin 3.
            EXPECT_EQ(wordAt(props, 0), firstGate + 4u * static_cast<uint32_t>(row.pin - 3))
                << inWords("the buffer address of ", pin, " is not 4 bytes on from the one before");
        }
    }
}

// Events built byte by byte. Every event sits right before an inaccessible page, so the module
// reads no byte past the fifth word; words that its kind does not use hold junk.
TEST(Layout, EventWordsAreReadAtZeroToSixteen) {
    RawInstance instance;
    ASSERT_NE(instance.record, nullptr) << inWords("makeModule(0, 1, ...) made no instance");
    unsigned char description[32] = {};
    ASSERT_EQ(instance.dispatch(6, 0, 0, description), 1) << inWords("DescribePin for pin 0 (Octave) did not answer 1");
    // The Octave value is written as 16 bits. With 60 in it, note 60 is key 0, output C.
    const int16_t octaveBase = 60;
    std::memcpy(fromWord<void>(wordAt(description, 0)), &octaveBase, sizeof octaveBase);
    std::vector<float> buffers[12];
    for (int k = 0; k < 12; ++k) {
        // Two samples, the count that onKeys processes. The vectors must not be resized later,
        // since the module is given their addresses.
        buffers[k].assign(2, -1.0f);
        ASSERT_EQ(instance.dispatch(6, 3 + k, 0, description), 1) << inWords("DescribePin for ", yptest::outputName(k), " did not answer 1");
        putWord(fromWord<void>(wordAt(description, 0)), 0, addressWord(buffers[k].data()));
    }
    instance.dispatch(0);
    // Drops the calls made during Open, so that the counts below concern the events alone.
    instance.host.clearCalls();
    // Renders a block, then sets bit k for an output k whose first sample is exactly 1.0. A key
    // that was lit earlier clears only if the module writes its buffer again.
    const auto onKeys = [&] {
        instance.process(0, 2);
        uint32_t mask = 0;
        for (int k = 0; k < 12; ++k)
            if (buffers[k][0] == 1.0f) mask |= 1u << k;
        return mask;
    };

    // MIDI: clock at 0, kind at 4, message at 8; the pin id at 12 and the word at 16 change nothing.
    unsigned char bytes[20];
    // 0x93 is a note-on on channel 4. The message's top byte, 0x7E, is junk as well, and the
    // forwarded message is expected without it.
    RawEvent{{4321, 2, midiWord(0x93, 64, 100, 0x7E), 0xFFFF0001u, 0xDEADBEEF}}.into(bytes);
    instance.event(bytes);
    const uint32_t lit = onKeys();
    // Note 64 less the Octave value 60 is key 4, so only bit 4 may be set.
    EXPECT_EQ(lit, 1u << 4) << inWords("a note-on of note 64 as event bytes, over Octave value 60, left ", yptest::onText(lit), " instead of output E");
    const auto emitted = instance.host.callsOf(yp::HostOpcode::EmitMidi);
    ASSERT_EQ(emitted.size(), 1u) << inWords("a MIDI event was forwarded ", emitted.size(), " times instead of once");
    EXPECT_EQ(emitted[0].ptr, 4321) << inWords("a MIDI event was forwarded at sample ", emitted[0].ptr, ", not at the clock of its bytes 0 to 3");
    EXPECT_EQ(static_cast<uint32_t>(emitted[0].value), midiWord(0x93, 64, 100))
        << inWords("a MIDI event was forwarded with another message than its bytes 8 to 11 hold");

    // Little-endian words: the same note-off, written one byte at a time.
    const unsigned char noteOff[20] = {0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x83, 0x40, 0x00, 0x00,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    instance.host.clearCalls();
    // Bytes 8 to 10, 0x83 0x40 0x00, are a note-off on channel 4 for note 64, the key lit above,
    // so the mask goes back to 0.
    instance.event(noteOff);
    const uint32_t afterOff = onKeys();
    EXPECT_EQ(afterOff, 0u) << inWords("a note-off written byte by byte left ", yptest::onText(afterOff));
    ASSERT_EQ(instance.host.callsOf(yp::HostOpcode::EmitMidi).size(), 1u) << inWords("a note-off written byte by byte was not forwarded once");
    EXPECT_EQ(instance.host.callsOf(yp::HostOpcode::EmitMidi)[0].ptr, 16)
        << inWords("a note-off written byte by byte was not forwarded at its clock, sample 16");

    // Deferred call: the operation's address at 16, run with the module word of the record.
    static std::vector<uint32_t> ranWith;
    // The list is static because a lambda without captures, the kind that converts to a plain
    // function pointer, can reach no local variable. It outlives the test, so a repeated run has
    // to start by emptying it.
    ranWith.clear();
    const yp::DeferredOperation operation = [](void* module) { ranWith.push_back(addressWord(module)); };
    RawEvent{{0xCCCCCCCC, 21, 0xCCCCCCCC, 0xCCCCCCCC, addressWord(operation)}}.into(bytes);
    instance.event(bytes);
    // Comparing whole lists checks the number of runs and the argument at once.
    EXPECT_EQ(ranWith, std::vector<uint32_t>{instance.word(12)})
        << inWords("a deferred call event did not run its operation once, with the record's module word");

    // A kind the module does not know, and a pin status, do nothing the host can see.
    instance.host.clearCalls();
    // The message is a real note-on for note 61: were kind 1 taken for MIDI, output C# would light
    // and the mask below would show it.
    RawEvent{{0, 1, midiWord(0x90, 61, 1), 1, 0}}.into(bytes);
    instance.event(bytes);
    RawEvent{{0, 0, 1, 0, 3}}.into(bytes);
    instance.event(bytes);
    // Checked before onKeys runs, so that it covers the two events and not the rendering.
    EXPECT_TRUE(instance.host.calls.empty()) << inWords("an event of an unknown kind, or a pin status, called the host");
    const uint32_t afterOthers = onKeys();
    EXPECT_EQ(afterOthers, 0u) << inWords("an event of an unknown kind, or a pin status, left ", yptest::onText(afterOthers));
}

TEST(Layout, ModulePropertiesBytes) {
    for (int32_t index : {0, 1}) {
        GuardedBytes guarded(24);  // the record ends where the page does: nothing past byte 23 exists
        unsigned char* props = guarded.data();
        std::memset(props, 0xAB, 24);
        EXPECT_EQ(plugin().getModuleProperties(index, reinterpret_cast<yp::ModuleProperties*>(props)), index == 0 ? 1 : 0)
            << inWords("getModuleProperties(", index, ") did not answer ", index == 0 ? 1 : 0);
        // 2120 is 0x0848, and its lowest byte, 0x48, comes first in memory.
        const unsigned char version[4] = {0x48, 0x08, 0x00, 0x00};  // 2120
        EXPECT_EQ(std::memcmp(props + 20, version, 4), 0) << inWords("getModuleProperties(", index, ") did not write version 2120 at byte 20");
        EXPECT_TRUE(bytesAre(props, 12, 20, 0xAB)) << inWords("getModuleProperties(", index, ") wrote bytes 12 to 19, which are the host's");
        if (index != 0) {
            EXPECT_TRUE(bytesAre(props, 0, 12, 0xAB)) << inWords("getModuleProperties(", index, ") wrote a name, id or about text");
            // With another index the first three words still hold the fill pattern, so the text
            // checks below must not follow them.
            continue;
        }
        EXPECT_EQ(wordAt(props, 0), wordAt(props, 4)) << inWords("the module's name and id are not one text");
        EXPECT_STREQ(fromWord<const char>(wordAt(props, 0)), "Yolta Pellora") << inWords("the module's name at byte 0 is not \"Yolta Pellora\"");
        const std::string about = fromWord<const char>(wordAt(props, 8));
        EXPECT_EQ(about.rfind("Yolta Pellora v1.4\n", 0), 0u) << inWords("the about text at byte 8 does not begin with \"Yolta Pellora v1.4\"");
    }
}

}  // namespace
