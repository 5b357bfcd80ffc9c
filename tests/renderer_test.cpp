// The renderer: what each block writes, where, and when the idle notice goes out.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using yphost::HostCall;
using yphost::kUnwrittenSample;
using yptest::kOff;
using yptest::kOn;
using yptest::inWords;
using yptest::levelText;
using yptest::midiWord;
using yptest::outputName;
using yptest::OpenedModule;

// Runs `blocks` calls of (0, count) and returns the 1-based numbers of the calls that ended with Idle.
std::vector<int> idleCalls(OpenedModule& module, int blocks, int32_t count = 64) {
    std::vector<int> idle;
    for (int call = 1; call <= blocks; ++call) {
        // Clearing before each block ties a notice to the block that sent it. It also means that,
        // on return, the host's list holds the calls of the last block alone, which callers that
        // count calls afterwards have to allow for.
        module.host.clearCalls();
        module.instance.process(0, count);
        for (const HostCall& c : module.host.calls) {
            EXPECT_EQ(c, (HostCall{module.instance.record(), 10, 0, 0, 0, 0.0f}))
                << inWords("block ", call, " made a host call other than the idle notice (opcode ", c.opcode, ")");
            // The number is added once per call, so a block that sent two notices would appear
            // twice and fail the comparison with range().
            idle.push_back(call);
        }
    }
    return idle;
}

// "blocks 10, 11 and 12", "no block"
std::string blocksText(const std::vector<int>& blocks) {
    if (blocks.empty()) return "no block";
    std::string text = blocks.size() == 1 ? "block " : "blocks ";
    // The separator goes before an entry: none before the first, " and " before the last, a comma
    // otherwise. With two entries the second is also the last, which gives "blocks 10 and 11".
    for (size_t i = 0; i < blocks.size(); ++i)
        text += (i == 0 ? "" : i + 1 == blocks.size() ? " and " : ", ") + std::to_string(blocks[i]);
    return text;
}

// A message word as the host sends it, in hex.
std::string wordText(uint32_t word) {
    // The longest result is "0x", eight hex digits and the terminating zero, 11 characters in all.
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(word));
    return text;
}

// Both ends are included, so range(10, 12) holds 10, 11 and 12; a `from` above `to` gives an empty
// list.
std::vector<int> range(int from, int to) {
    std::vector<int> numbers;
    for (int n = from; n <= to; ++n) numbers.push_back(n);
    return numbers;
}

TEST(Renderer, FirstBlockAfterOpenIsAllOffAndIdle) {
    OpenedModule module(36, 64);
    // Starting at false makes a missing notice fail too: only the hook can set it to true, and one
    // sample that is not off then clears it again.
    bool writtenBeforeNotice = false;
    // The hook runs while process is still under way, so it sees the buffers as they stand when
    // the notice goes out. Looking at them after process returned could not show which came first.
    module.host.onCall = [&](const HostCall& call) {
        if (call.opcode != 10) return;
        writtenBeforeNotice = true;
        for (int k = 0; k < 12; ++k)
            for (size_t i = 0; i < 64; ++i) writtenBeforeNotice &= module.instance.outputBits(k, i) == kOff;
    };
    module.instance.process(0, 64);
    EXPECT_TRUE(writtenBeforeNotice)
        << inWords("the first block after Open sent its idle notice before all samples of the twelve outputs were 0.0");
    EXPECT_EQ(module.host.count(yp::HostOpcode::Idle), 1u)
        << inWords("the first block after Open sent ", module.host.count(yp::HostOpcode::Idle), " idle notices instead of one");
}

// Blocks write [firstSample, firstSample + count) of each buffer and nothing else.
TEST(Renderer, WritesExactlyTheBlock) {
    struct Case {
        int32_t firstSample, count;
    };
    // The cases take a block inside the buffer, the first sample alone, the whole buffer, the last
    // sample alone, and counts that are zero, negative and as low as the type allows, for which
    // nothing may be written.
    for (const Case c : {Case{5, 3}, Case{0, 1}, Case{0, 40}, Case{39, 1}, Case{17, 0}, Case{3, -1}, Case{3, INT32_MIN}}) {
        OpenedModule module(36, 40);
        // Notes 36 and 47 are the two ends of the window, so outputs 0 and 11 are on and the ten
        // between are off. Both levels thus occur in each block that writes.
        module.instance.midi(0, midiWord(0x90, 36, 1));
        module.instance.midi(0, midiWord(0x90, 47, 1));
        module.instance.process(c.firstSample, c.count);
        for (int k = 0; k < 12; ++k) {
            const uint32_t level = k == 0 || k == 11 ? kOn : kOff;
            for (int32_t i = 0; i < 40; ++i) {
                // For {5, 3} this holds at samples 5, 6 and 7. For {3, -1} it would need i >= 3
                // and i < 2 together, so no sample counts as inside; {3, INT32_MIN} stays within
                // the range of int32_t when added.
                const bool inBlock = i >= c.firstSample && i < c.firstSample + c.count;
                ASSERT_EQ(module.instance.outputBits(k, i), inBlock ? level : kUnwrittenSample)
                    << inWords("a block of ", c.count, " samples from sample ", c.firstSample, " left ", outputName(k), " at ",
                               levelText(module.instance.outputBits(k, i)), " at sample ", i, inBlock ? "" : ", outside the block");
            }
        }
    }
}

TEST(Renderer, AnOffsetBufferIsWrittenAtItsFirstSample) {
    // The host may hand a pointer into the middle of its memory and a negative firstSample.
    OpenedModule module(36, 4);
    // The filler 0.5 is neither gate level, so a float that was written can be told from one that
    // was not.
    std::vector<std::vector<float>> memory(12, std::vector<float>(32, 0.5f));
    for (int k = 0; k < 12; ++k) module.instance.setOutputBuffer(k, memory[k].data() + 20);
    module.instance.midi(0, midiWord(0x90, 39, 1));
    // The stored address is float 20, so sample -10 is float 10 and the four samples fill floats
    // 10 to 13. An implementation that refused or clamped a negative firstSample would miss them.
    module.instance.process(-10, 4);
    for (int k = 0; k < 12; ++k)
        for (size_t i = 0; i < 32; ++i)
            EXPECT_EQ(memory[k][i], i >= 10 && i < 14 ? (k == 3 ? 1.0f : 0.0f) : 0.5f)
                << inWords("a block from sample -10 into a buffer address 20 floats into the host's memory left ", outputName(k), " at ",
                           memory[k][i], " at float ", i, " of that memory");
}

// For each sample the outputs are written from 0 to 11, so in a shared buffer the higher output's
// level stays. The cases with the lower output on and the higher one off matter most: the result
// must be 0.0, which rules out a mix of the two levels.
TEST(Renderer, SharedBufferHoldsTheHigherOutput) {
    struct Case {
        int low, high;
        bool lowOn, highOn;
    };
    for (const Case c : {Case{2, 7, true, false}, Case{2, 7, false, true}, Case{0, 11, true, false}, Case{5, 6, false, true}}) {
        OpenedModule module(36, 8);
        std::vector<float> shared(8, 0.25f);
        module.instance.setOutputBuffer(c.low, shared.data());
        module.instance.setOutputBuffer(c.high, shared.data());
        if (c.lowOn) module.instance.midi(0, midiWord(0x90, 36 + c.low, 1));
        if (c.highOn) module.instance.midi(0, midiWord(0x90, 36 + c.high, 1));
        module.instance.process(0, 8);
        for (float sample : shared)
            EXPECT_EQ(sample, c.highOn ? 1.0f : 0.0f)
                << inWords("a buffer shared by ", outputName(c.low), " and ", outputName(c.high), " holds ", sample,
                           " instead of the higher output's level ", c.highOn ? "1.0" : "0.0");
    }
}

TEST(Renderer, SkipsOutputsWithoutABuffer) {
    yphost::RecordingHost host;
    yphost::Instance instance(host, yptest::plugin());
    // The pins are connected but no output memory is allocated, which leaves the twelve outputs
    // without buffers for the first block.
    instance.connect();
    instance.setOctaveValue(36);
    instance.open();  // no buffer has been given yet
    instance.midi(0, midiWord(0x90, 36, 1));
    // No value is compared after this block. Getting past it is the test, since a write through a
    // missing buffer would most likely crash.
    instance.process(0, 1024);

    std::vector<float> only(16, 0.5f);
    // Output 5 now has a buffer while the outputs on both sides of it still have none, so the
    // renderer has to skip some and go on to the next. Note 41 is 36 + 5, the note that turns it
    // on.
    instance.setOutputBuffer(5, only.data());
    instance.midi(0, midiWord(0x90, 41, 1));
    host.clearCalls();
    instance.process(0, 16);
    for (float sample : only)
        EXPECT_EQ(sample, 1.0f) << inWords("output F, the one output with a buffer, holds ", sample, " after a note-on of note 41, not 1.0");
    EXPECT_TRUE(host.calls.empty()) << inWords("a block right after a note sent an idle notice: the countdown stopped while outputs had no buffer");
}

TEST(IdleTiming, TenthBlockAfterANoteAndEveryBlockAfter) {
    // These are a note-on, a note-off for a gate that was not on, a plain controller, All Notes
    // Off on another channel and a note above the window. Several of them change no gate, so the
    // countdown must restart on the kind of message, not on a change of level.
    for (uint32_t message : {midiWord(0x90, 40, 100), midiWord(0x80, 40, 0), midiWord(0xB0, 7, 1), midiWord(0xB5, 123, 0),
                             midiWord(0x90, 100, 1)}) {
        OpenedModule module(36);
        module.instance.midi(0, message);
        const std::vector<int> idle = idleCalls(module, 15);
        EXPECT_EQ(idle, range(10, 15)) << inWords("after message ", wordText(message), " the idle notice came at the end of ",
                                                  blocksText(idle), " of 15, instead of the tenth and every one after");
    }
}

TEST(IdleTiming, EmptyBlocksCountToo) {
    // The countdown goes by calls, not by samples, so blocks that write nothing still use it up:
    // block 10 sends the notice just as it would with 64 samples.
    for (int32_t count : {0, -1, -64}) {
        OpenedModule module(36);
        module.instance.midi(0, midiWord(0x90, 40, 100));
        const std::vector<int> idle = idleCalls(module, 11, count);
        EXPECT_EQ(idle, range(10, 11)) << inWords("with blocks of ", count, " samples, the idle notice came at the end of ",
                                                  blocksText(idle), " of 11, instead of blocks 10 and 11");
    }
}

// Four blocks after the first note leave 6 of the countdown's 10. A message that restarts it moves
// the first notice to block 4 + 10 = 14; one that has no effect leaves it at block 10.
TEST(IdleTiming, OnlyNotesAndControllersRestartTheCountdown) {
    struct Case {
        uint32_t message;
        std::vector<int> idle;  // over 16 calls, the message arriving between calls 4 and 5
    };
    const std::vector<Case> cases = {
        {midiWord(0xB0, 1, 64), range(14, 16)},   // controller: 6 back to 10
        {midiWord(0x9A, 30, 64), range(14, 16)},  // note outside the window
        {midiWord(0xC0, 5, 0), range(10, 16)},    // program change: no effect
        {midiWord(0xF8, 0, 0), range(10, 16)},    // timing clock: no effect
        {midiWord(0xE0, 0, 64), range(10, 16)},   // pitch bend: no effect
        {midiWord(0xD0, 3, 0), range(10, 16)},    // channel pressure: no effect
    };
    for (const Case& c : cases) {
        OpenedModule module(36);
        module.instance.midi(0, midiWord(0x90, 40, 100));
        std::vector<int> idle = idleCalls(module, 4);
        module.instance.midi(0, c.message);
        // idleCalls numbers its blocks from 1 on each use, so 4 is added to carry on the count
        // from the first four blocks: its block 10 is block 14 of the 16.
        for (int n : idleCalls(module, 12)) idle.push_back(n + 4);
        EXPECT_EQ(idle, c.idle) << inWords("with message ", wordText(c.message), " after block 4, the idle notice came at the end of ",
                                           blocksText(idle), " instead of ", blocksText(c.idle));
    }
}

// Octave 36, 64-sample blocks: a note-on for 40 lights E for the next twelve blocks; calls 1 to 9 send
// nothing and 10 to 12 end with Idle.
TEST(IdleTiming, WorkedExample) {
    OpenedModule module(36, 64);
    // A fresh Open leaves the module idle, so the notice comes at once. The note-on that follows
    // therefore has to start the countdown again, not merely let it run on.
    EXPECT_EQ(idleCalls(module, 1), std::vector<int>{1}) << inWords("the first block after Open sent no idle notice");
    module.instance.midi(0, midiWord(0x90, 40, 100));
    std::vector<int> idle;
    for (int call = 1; call <= 12; ++call) {
        // The outputs are refilled for each block, so a level left from the block before cannot
        // pass for one written by this block.
        module.instance.fillOutputs();
        // idleCalls runs a single block here and returns either {1} or nothing, so call + n - 1 is
        // simply the number of the current call.
        for (int n : idleCalls(module, 1)) idle.push_back(call + n - 1);
        for (int k = 0; k < 12; ++k)
            for (size_t i = 0; i < 64; ++i)
                ASSERT_EQ(module.instance.outputBits(k, i), k == 4 ? kOn : kOff)
                    << inWords("block ", call, " after a note-on of note 40 left ", outputName(k), " at ",
                               levelText(module.instance.outputBits(k, i)), " at sample ", i);
    }
    EXPECT_EQ(idle, range(10, 12)) << inWords("after a note-on the idle notice came at the end of ", blocksText(idle),
                                              " of 12, instead of blocks 10, 11 and 12");
}

TEST(IdleTiming, ASecondOpenResetsLevelsAndCountdown) {
    OpenedModule module(36, 8);
    // Gates 0 and 8 are turned on and never released, so a mask of 0 after the second Open can
    // come from Open alone.
    module.instance.midi(0, midiWord(0x90, 36, 100));
    module.instance.midi(0, midiWord(0x90, 44, 100));
    // Two blocks are run so that the second Open comes in the middle of a countdown, with 8 blocks
    // still to go before a notice would be due.
    EXPECT_EQ(idleCalls(module, 2, 8), std::vector<int>{}) << inWords("a block right after a note-on sent an idle notice");
    module.instance.open();
    EXPECT_EQ(module.host.count(yp::HostOpcode::ProcessEntryChanged), 0u) << inWords("a second Open told the host again of the process entry");
    // With the list emptied here, the Idle count below covers just the one block that renderMask
    // runs. A countdown that had survived Open would give 0 instead of 1.
    module.host.clearCalls();
    const uint32_t mask = module.renderMask();
    EXPECT_EQ(mask, 0u) << inWords("after a second Open, ", yptest::onText(mask), ": Open did not clear the gates");
    EXPECT_EQ(module.host.count(yp::HostOpcode::Idle), 1u) << inWords("the first block after a second Open sent no idle notice");
}

}  // namespace
