// Every entry of the plug-in file, called from a stack that is 4-, 8- or 12-byte off the 16-byte
// alignment this compiler keeps: a 32-bit host promises only 4. Each skew must give exactly what the
// aligned call gives, and nothing may fault. 32-bit x86 only (the caller is a piece of assembly).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// Drives one plug-in instance through its whole life, from the properties query to Close, by way
// of a small assembly caller that sets the stack pointer a chosen number of bytes off 16-byte
// alignment. The plug-in calls go through skewedCall, which notes the entry and skew for the fault
// report before it hands over. liveOnSkew gathers answers, host calls and output bits into a Life.
// The test first checks the life at skew 0 against fixed expectations, then requires the lives at
// 4, 8 and 12 to equal it, so the aligned checks carry over to the skewed runs.
static_assert(sizeof(void*) == 4, "the skewed caller is 32-bit x86 code");

// Calls function(args[0], .., args[count - 1]) as a C function of 32-bit words, with the stack pointer
// `skew` bytes below a 16-byte boundary at the call, and returns what it leaves in eax.
extern "C" uint32_t callWithSkew(const void* function, const uint32_t* args, uint32_t count,
                                 uint32_t skew) __asm__("yp_call_with_skew");
// Room for the arguments is taken before the rounding, so rounding and skew only add to it: six
// arguments take 24 bytes, then the pointer goes down to a multiple of 16, then down by the skew.
// The words are copied upward from there, leaving args[0] at the lowest address, where a C
// function looks for it. Afterwards the stack pointer is recomputed from ebp, since the amount
// lost to rounding is not kept; it then points at the saved edi. The skew must be a multiple of 4.
__asm__(R"(
    .text
    .p2align 4
yp_call_with_skew:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    movl  16(%ebp), %ecx
    leal  0(,%ecx,4), %eax
    subl  %eax, %esp
    andl  $-16, %esp
    subl  20(%ebp), %esp
    movl  %esp, %edi
    movl  12(%ebp), %esi
    cld
    rep movsl
    call  *8(%ebp)
    leal  -8(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");

namespace {

using yptest::inWords;

using yp::ModuleOpcode;
using yphost::HostCall;
using yphost::RecordingHost;
using yptest::midiWord;
using yptest::plugin;

// Which entry is running on which skew, for the report of a fault.
const char* runningEntry = "none";
// Keeps its last value after a call ends, whereas runningEntry goes back to "none".
uint32_t runningSkew = 0;

#if defined(_WIN32)
// Does not return: the process ends with code 3 at the first exception it is given.
LONG WINAPI reportFault(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "FAULT 0x%08lx at %p in %s called with the stack %u bytes off\n",
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress, runningEntry,
                 runningSkew);
    // ExitProcess does not go through the C library's exit, so the text is flushed by hand first.
    std::fflush(stderr);
    ExitProcess(3);
}
#endif

// Nothing is cut off in the narrowing, as the static_assert above holds pointers to 4 bytes.
template <typename T>
uint32_t word(T* address) {  // data and function addresses alike
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
// A float argument travels on the stack as its bit pattern, so the bits are copied and not the
// number converted: 48000.0f becomes 0x473B8000, not 48000.
uint32_t floatWord(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The result is whatever eax holds, so it means something only for entries that return a value;
// callers of the others drop it.
uint32_t skewedCall(const char* entry, const void* function, std::vector<uint32_t> args, uint32_t skew) {
    runningEntry = entry;
    runningSkew = skew;
    const uint32_t result = callWithSkew(function, args.data(), static_cast<uint32_t>(args.size()), skew);
    runningEntry = "none";
    return result;
}

// Global because the operation is handed nothing but the module pointer; each life must leave it
// empty for the next.
std::vector<void*> deferredSeen;
void YP_CALL deferred(void* module) { deferredSeen.push_back(module); }

// What one life of an instance, driven wholly through skewed calls, showed the host.
struct Life {
    // -1 is neither of the answers the test expects, so a query that was never made cannot pass
    // for one.
    int32_t propertiesAnswer = -1, otherIndexAnswer = -1, interfaceVersion = 0;
    std::string name;
    std::vector<uint32_t> describeAnswers, dispatchAnswers;
    // One element per takeCalls. The record's address may differ from one instance to the next and
    // would spoil the comparison.
    std::vector<std::vector<HostCall>> callsPerStep;  // with the record address taken out
    // Kept as bits because float comparison would treat a NaN as unequal to itself and -0.0 as
    // equal to 0.0.
    std::vector<std::vector<uint32_t>> outputBits;    // every output buffer after the last block
    size_t deferredCalls = 0;
    bool deferredGotTheModule = false;

    // Compares all the fields, so a new one joins in by itself and must not hold anything that
    // varies between equal lives.
    bool operator==(const Life&) const = default;
};

// Groups of 4 or 8 floats leave 3 samples over, and groups of 16 leave 11.
constexpr int32_t kSamples = 203;  // not a multiple of any vector width
constexpr int32_t kFirst = 3;      // block starts off every vector boundary
constexpr uint32_t kUnwritten = yphost::kUnwrittenSample;

// Takes the host's calls fifteen times: after Open, after the MIDI messages, after the two other
// events, after each of eleven blocks and after Close. The test finds its steps by these
// positions, so a takeCalls added or moved here shifts its indices.
Life liveOnSkew(uint32_t skew) {
    Life life;
    const auto getProperties = reinterpret_cast<const void*>(plugin().getModuleProperties);
    const auto makeModule = reinterpret_cast<const void*>(plugin().makeModule);

    yp::ModuleProperties props{};
    life.propertiesAnswer = static_cast<int32_t>(skewedCall("getModuleProperties", getProperties, {0, word(&props)}, skew));
    // A std::string must not be built from a null pointer.
    life.name = props.name != nullptr ? props.name : "";
    life.interfaceVersion = props.interfaceVersion;
    life.otherIndexAnswer = static_cast<int32_t>(skewedCall("getModuleProperties", getProperties, {1, word(&props)}, skew));

    RecordingHost host;
    host.clockNext = 500;
    auto* rec = reinterpret_cast<yp::PluginRecord*>(
        skewedCall("makeModule", makeModule, {0, 1, word(&yptest::recordingCallback), word(&host)}, skew));
    // The step list stays empty here, and the test's check for 15 steps then stops it before it
    // indexes any.
    if (rec == nullptr) return life;
    const auto dispatch = [&](int32_t opcode, int32_t index = 0, int32_t value = 0, const void* ptr = nullptr,
                              float opt = 0.0f) {
        return skewedCall("dispatchEntry", reinterpret_cast<const void*>(rec->dispatchEntry),
                          {word(rec), static_cast<uint32_t>(opcode), static_cast<uint32_t>(index),
                           static_cast<uint32_t>(value), word(ptr), floatWord(opt)},
                          skew);
    };
    // The event is taken by value, so its address stays good for the length of the call.
    const auto event = [&](yp::ModuleEvent e) {
        skewedCall("eventEntry", reinterpret_cast<const void*>(rec->eventEntry), {word(rec->module), word(&e)}, skew);
    };
    void* const module = rec->module;
    // Emptying the host's list afterwards keeps each step to its own calls.
    const auto takeCalls = [&] {
        std::vector<HostCall> calls = host.calls;
        for (HostCall& call : calls) call.record = nullptr;
        life.callsPerStep.push_back(calls);
        host.clearCalls();
    };

    // Describe every pin, then connect as a host does: the Octave value and one buffer per output.
    yp::PinProperties pins[15] = {};
    // Must come before the connections below, which write through the valueAddress that each
    // description fills in.
    for (int32_t i = 0; i < 15; ++i)
        life.describeAnswers.push_back(dispatch(static_cast<int32_t>(ModuleOpcode::DescribePin), i, 0, &pins[i]));
    // Base 48 puts note 48 on output 0, 55 on output 7 and 59 on output 11.
    const int16_t octaveBase = 48;
    std::memcpy(pins[0].valueAddress, &octaveBase, sizeof octaveBase);
    // Each buffer has 3 samples before the block and 5 after it, 211 in all, to show writes
    // outside the range. The vectors are not resized later, so the addresses handed over stay
    // good.
    std::vector<std::vector<float>> buffers(12, std::vector<float>(kFirst + kSamples + 5));
    for (int k = 0; k < 12; ++k) {
        for (float& sample : buffers[k]) std::memcpy(&sample, &kUnwritten, sizeof kUnwritten);
        float* address = buffers[k].data();
        // The pin's value is itself a pointer, so the buffer's address is what gets copied. The
        // outputs are pins 3 to 14.
        std::memcpy(pins[3 + k].valueAddress, &address, sizeof address);
    }

    life.dispatchAnswers.push_back(dispatch(static_cast<int32_t>(ModuleOpcode::SetSampleRate), 0, 0, nullptr, 48000.0f));
    life.dispatchAnswers.push_back(dispatch(static_cast<int32_t>(ModuleOpcode::SetBlockSize), 0, kSamples));
    life.dispatchAnswers.push_back(dispatch(static_cast<int32_t>(ModuleOpcode::Open)));
    takeCalls();

    const auto process = [&](int32_t first, int32_t count) {
        skewedCall("processEntry", reinterpret_cast<const void*>(rec->processEntry),
                   {word(module), static_cast<uint32_t>(first), static_cast<uint32_t>(count)}, skew);
    };
    const auto midi = [&](int32_t clock, uint32_t message) {
        event({clock, static_cast<int32_t>(yp::ModuleEventKind::Midi), static_cast<int32_t>(message), 1, 0});
    };
    midi(7, midiWord(0x90, 48, 100));  // C on
    midi(9, midiWord(0x91, 55, 64));   // G on
    midi(11, midiWord(0x80, 48, 0));   // C off
    // Velocity 1 is the lowest that still means note on; in MIDI, 0 would mean note off.
    midi(12, midiWord(0x92, 59, 1));   // B on
    midi(13, 0x000000F8);              // clock tick: forwarded only
    takeCalls();
    event({0, static_cast<int32_t>(yp::ModuleEventKind::DeferredCall), 0, 0, reinterpret_cast<intptr_t>(&deferred)});
    event({0, static_cast<int32_t>(yp::ModuleEventKind::PinStatus), 1, 0, 3});
    takeCalls();
    for (int block = 0; block < 11; ++block) {  // the tenth block on ends with the idle notice
        process(kFirst, kSamples);
        takeCalls();
    }
    for (const auto& buffer : buffers) {
        std::vector<uint32_t> bits(buffer.size());
        std::memcpy(bits.data(), buffer.data(), buffer.size() * sizeof(float));
        life.outputBits.push_back(bits);
    }
    // Read before the list is cleared. Without the clearing, the next life would count this one's
    // call too and find two where it expects one.
    life.deferredCalls = deferredSeen.size();
    life.deferredGotTheModule = deferredSeen.size() == 1 && deferredSeen[0] == module;
    deferredSeen.clear();

    life.dispatchAnswers.push_back(dispatch(static_cast<int32_t>(ModuleOpcode::Close)));
    takeCalls();
    return life;
}

TEST(StackAlignment, EveryEntryWorksOnAStackOffTheCompilersAlignment) {
#if defined(_WIN32)
    PVOID handler = AddVectoredExceptionHandler(1, reportFault);
#endif
    // Skew 0 gives the alignment the compiler expects, so this life serves as the reference.
    const Life aligned = liveOnSkew(0);

    // The aligned life itself is right.
    EXPECT_EQ(aligned.propertiesAnswer, 1) << inWords("getModuleProperties(0) did not answer 1");
    EXPECT_EQ(aligned.otherIndexAnswer, 0) << inWords("getModuleProperties for another index did not answer 0");
    EXPECT_EQ(aligned.name, "Yolta Pellora") << inWords("the module's name is \"", aligned.name, "\", not \"Yolta Pellora\"");
    EXPECT_EQ(aligned.interfaceVersion, 2120) << inWords("the module gives interface version ", aligned.interfaceVersion, ", not 2120");
    EXPECT_EQ(aligned.describeAnswers, std::vector<uint32_t>(15, 1)) << inWords("DescribePin did not answer 1 for each of the 15 pins");
    EXPECT_EQ(aligned.dispatchAnswers, (std::vector<uint32_t>{0, 0, 0, 1}))
        << inWords("SetSampleRate, SetBlockSize and Open did not answer 0, or Close did not answer 1");
    EXPECT_TRUE(aligned.deferredGotTheModule) << inWords("a deferred call event did not run its operation with the module");
    // Fatal, unlike the checks before it, because the lines below index into the steps.
    ASSERT_EQ(aligned.callsPerStep.size(), 15u) << inWords("the instance's life made host calls in ", aligned.callsPerStep.size(),
                                                           " steps instead of 15");
    EXPECT_EQ(aligned.callsPerStep[0].size(), 2u)
        << inWords("Open made ", aligned.callsPerStep[0].size(), " host calls instead of the pin count query and the process entry notice");
    size_t emitted = 0, reported = 0;
    // Step 1 holds the five MIDI messages. The clock tick is forwarded but reports no states,
    // hence 5 forwards and 4 times 12 reports.
    for (const HostCall& call : aligned.callsPerStep[1]) {
        emitted += call.opcode == static_cast<int32_t>(yp::HostOpcode::EmitMidi);
        reported += call.opcode == static_cast<int32_t>(yp::HostOpcode::ReportPinState);
    }
    EXPECT_EQ(emitted, 5u) << inWords("five MIDI events were forwarded ", emitted, " times");
    EXPECT_EQ(reported, 4u * 12u) << inWords("four note and controller messages reported ", reported, " output states instead of 48");
    // The blocks begin at step 3, so the tenth block, block 9 here, is step 12.
    for (int block = 0; block < 11; ++block)
        EXPECT_EQ(aligned.callsPerStep[3 + block].size(), block >= 9 ? 1u : 0u)
            << inWords("block ", block + 1, " after the messages ", block >= 9 ? "sent no idle notice" : "called the host");
    ASSERT_EQ(aligned.outputBits.size(), 12u) << inWords("the instance's life has no levels of the twelve outputs");
    for (int k = 0; k < 12; ++k) {
        // 55 - 48 = 7 and 59 - 48 = 11; output 0 is off again after its note off.
        const uint32_t level = k == 7 || k == 11 ? yptest::kOn : yptest::kOff;  // G and B held
        for (size_t i = 0; i < aligned.outputBits[k].size(); ++i) {
            // Samples 3 to 205 must hold the level; 0 to 2 and 206 to 210 must still hold the fill
            // pattern.
            const bool inBlock = i >= kFirst && i < kFirst + kSamples;
            ASSERT_EQ(aligned.outputBits[k][i], inBlock ? level : kUnwritten)
                << inWords("the last block left ", yptest::outputName(k), " at ", yptest::levelText(aligned.outputBits[k][i]), " at sample ", i);
        }
    }

    for (uint32_t skew : {4u, 8u, 12u}) {
        const Life skewed = liveOnSkew(skew);
        // Not fatal, so a difference at one skew still lets the remaining ones run.
        EXPECT_TRUE(skewed == aligned)
            << inWords("with the host's stack ", skew, " bytes off 16-byte alignment, the module's calls, answers or levels differ "
                       "from those on an aligned stack");
    }
#if defined(_WIN32)
    RemoveVectoredExceptionHandler(handler);
#endif
}

}  // namespace
