// A host that, from inside each call the module makes to it, calls into the same instance again (Open
// with another pin count, DescribePin, a message, a block) or into another instance. The host breaks
// the rule that calls into one instance do not overlap; the module must still touch no freed memory
// (the sanitizer build names any), and the instance must work as before once the host behaves.
#include <string>
#include <vector>

#include "tests/modelled_instance.h"
#include "tests/plugin_fixture.h"

namespace {

using yphost::HostCall;
using yptest::inWords;
using yptest::midiWord;
using yptest::ModelledInstance;

enum class Outer { FirstOpen, Open, Note, Controller, Block };
enum class Inner { Open, DescribePin, Midi, Block, OtherInstance, EachInTurn };

const char* nameOf(Outer outer) {
    switch (outer) {
        case Outer::FirstOpen: return "first Open";
        case Outer::Open: return "Open";
        case Outer::Note: return "note";
        case Outer::Controller: return "All Notes Off";
        case Outer::Block: return "block";
    }
    return "?";
}

const char* nameOf(Inner inner) {
    switch (inner) {
        case Inner::Open: return "Open";
        case Inner::DescribePin: return "DescribePin";
        case Inner::Midi: return "a message";
        case Inner::Block: return "a block";
        case Inner::OtherInstance: return "another instance";
        case Inner::EachInTurn: return "each in turn";
    }
    return "?";
}

constexpr int32_t kSamples = 32;

// The host's side: at every call of `m` (not those made inside its own nested calls) it runs the inner
// action; what goes wrong is kept in `problem`.
struct ReentrantHost {
    ModelledInstance& m;
    ModelledInstance& other;
    Inner inner;
    int depth = 0;
    int calls = 0;
    std::string problem;

    void note(const std::string& what) {
        if (problem.empty()) problem = what;
    }

    void onCall(const HostCall& call) {
        if (call.record != m.record()) note("the module called the host with another instance's record");
        // Every count this host answers is above 0, so the last Open's count is the table's size.
        const int32_t tablePins = m.host.pinCount < 15 ? m.host.pinCount : 15;
        if (call.opcode == static_cast<int32_t>(yp::HostOpcode::ReportPinState) &&
            (call.index < 3 || call.index >= tablePins))
            note("the module reported the state of pin " + std::to_string(call.index) + ", which its table of " +
                 std::to_string(tablePins) + " pins does not hold as an output");
        if (call.opcode == static_cast<int32_t>(yp::HostOpcode::EmitMidi) && call.index != 2)
            note("the module forwarded MIDI from pin " + std::to_string(call.index) + " instead of MIDI Out");
        if (depth > 0) return;
        ++depth;
        const int n = calls++;
        Inner now = inner == Inner::EachInTurn ? static_cast<Inner>(n % 5) : inner;
        switch (now) {
            case Inner::Open: {
                static constexpr int32_t kCounts[] = {4, 15, 9, 20, 1};
                m.host.pinCount = kCounts[n % 5];  // a table of another size each time
                m.instance.open();
                break;
            }
            case Inner::DescribePin: {
                yp::PinProperties props{};
                if (!m.instance.describe(n % 15, props) || props.name == nullptr) note("DescribePin failed when the host asked it from inside a call");
                break;
            }
            case Inner::Midi:
                m.instance.midi(n, midiWord(n % 2 ? 0x90 : 0x80, 36 + n % 12, 100));
                break;
            case Inner::Block:
                m.instance.process(n % 4, kSamples - 4);
                break;
            case Inner::OtherInstance: {
                std::string step = n % 3 == 0   ? other.midi(n, midiWord(0x90, 48 + n % 12, 1))
                                   : n % 3 == 1 ? other.block(0, 16)
                                                : other.midi(n, midiWord(0xB0, 123, 0));
                if (!step.empty()) note("the other instance: " + step);
                break;
            }
            case Inner::EachInTurn:
                break;
        }
        --depth;
    }
};

// Every call the module makes (QueryPinCount and ProcessEntryChanged at Open, QueryClock, ReportPinState
// and EmitMidi for a message, Idle after a block), each met by each kind of nested call.
TEST(ReentrantHost, NestedCallsTouchNoFreedMemoryAndTheInstanceWorksAfterwards) {
    for (Outer outer : {Outer::FirstOpen, Outer::Open, Outer::Note, Outer::Controller, Outer::Block}) {
        for (Inner inner : {Inner::Open, Inner::DescribePin, Inner::Midi, Inner::Block, Inner::OtherInstance,
                            Inner::EachInTurn}) {
            const std::string what = std::string(nameOf(outer)) + " meeting " + nameOf(inner);
            ModelledInstance m(15, 36, kSamples), other(10, 48, 16, {}, 70000, 3);
            ASSERT_EQ(other.open(), "") << inWords("before ", what, ", the other instance's Open did otherwise than its model");
            if (outer != Outer::FirstOpen) {
                ASSERT_EQ(m.open(), "") << inWords("before ", what, ", Open did otherwise than the model of the module");
            }
            ReentrantHost host{m, other, inner, 0, 0, {}};
            m.host.onCall = [&host](const HostCall& call) { host.onCall(call); };
            for (int round = 0; round < 3; ++round) {
                switch (outer) {
                    case Outer::FirstOpen:
                    case Outer::Open:
                        m.host.pinCount = 15;
                        m.instance.open();
                        break;
                    case Outer::Note:
                        m.instance.midi(round, midiWord(0x90, 40 + round, 100));
                        break;
                    case Outer::Controller:
                        m.instance.midi(round, midiWord(0xB0, 123, 0));
                        break;
                    case Outer::Block:
                        m.instance.process(0, kSamples);
                        break;
                }
            }
            m.host.onCall = nullptr;
            EXPECT_EQ(host.problem, "") << inWords("with the host calling back into it (", what, "), ", host.problem);
            EXPECT_GT(host.calls, 0) << inWords("with ", what, ", the module never called the host");

            // The host behaves again: after an Open the instance does what its model says.
            m.clearArena();
            m.modelState().opened = true;
            const auto expectAsModelled = [&](const std::string& problem, const char* whose) {
                ASSERT_EQ(problem, "") << inWords("after the host called back into it (", what, "), ", whose, problem);
            };
            expectAsModelled(m.open(15), "");
            expectAsModelled(m.midi(5, midiWord(0x90, 47, 64)), "");
            for (int n = 1; n <= 11; ++n) expectAsModelled(m.block(0, kSamples), "");
            expectAsModelled(m.midi(6, midiWord(0x80, 47, 0)), "");
            expectAsModelled(m.block(3, 5), "");
            expectAsModelled(other.block(0, 16), "the other instance: ");
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
