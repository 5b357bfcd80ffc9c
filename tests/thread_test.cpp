// Many instances on many threads at once: each thread makes, opens, feeds and closes instances of its
// own while the others do the same, and checks each against its own model. The tsan preset runs this
// under ThreadSanitizer, which names any state that two instances share.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/modelled_instance.h"
#include "tests/plugin_fixture.h"
#include "tests/test_threads.h"

namespace {

using yptest::ModelledInstance;
using yptest::OutputLayout;

constexpr int kThreads = 8;
constexpr int kInstancesPerThread = 64;
constexpr int kStepsPerInstance = 600;

// One thread's work: instances one after the other, two alive at a time, each with settings of its
// own; returns the first problem, or "".
std::string churnOnOneThread(int thread) {
    yptest::Random random(0x7EAD0000u + static_cast<uint64_t>(thread));
    const OutputLayout layouts[] = {{}, {OutputLayout::Kind::Shared}, {OutputLayout::Kind::Strided, 3}};
    const int32_t pinCounts[] = {15, 15, 9, 3, 20};
    std::unique_ptr<ModelledInstance> alive[2];
    int32_t blockSizes[2] = {};
    for (int made = 0; made < kInstancesPerThread; ++made) {
        const int place = made % 2;
        alive[place].reset();  // Close, while the other threads' instances run on
        blockSizes[place] = 1 + static_cast<int32_t>(random.below(96));
        alive[place] = std::make_unique<ModelledInstance>(
            pinCounts[random.below(5)], static_cast<int16_t>(12 * random.below(12)), blockSizes[place],
            layouts[random.below(3)], 100000 * thread + 1000 * made, 1 + thread);
        if (!alive[place]->valid()) return "makeModule gave no instance";
        std::string problem = alive[place]->open();
        for (int step = 0; step < kStepsPerInstance && problem.empty(); ++step) {
            const int which = alive[1 - place] && random.below(2) ? 1 - place : place;
            ModelledInstance& m = *alive[which];
            const uint32_t action = random.below(16);
            if (action < 8)
                problem = m.midi(static_cast<int32_t>(random.word()), yptest::randomMessage(random, m.state().octaveBase));
            else if (action < 15)
                problem = m.block(0, 1 + static_cast<int32_t>(random.below(static_cast<uint32_t>(blockSizes[which]))));
            else
                problem = m.open(pinCounts[random.below(5)]);
        }
        if (!problem.empty()) return "instance " + std::to_string(made) + ": " + problem;
    }
    return "";
}

TEST(Threads, InstancesOnManyThreadsAtOnceMatchTheirModels) {
    yptest::plugin();  // loaded before the threads start
    std::vector<std::string> problems(kThreads);
    yptest::runOnThreads(kThreads, [&](int thread) { problems[static_cast<size_t>(thread)] = churnOnOneThread(thread); });
    for (int thread = 0; thread < kThreads; ++thread)
        EXPECT_EQ(problems[static_cast<size_t>(thread)], "")
            << yptest::inWords("with instances on ", kThreads, " threads at once, on thread ", thread + 1, ", ", problems[static_cast<size_t>(thread)]);
}

}  // namespace
