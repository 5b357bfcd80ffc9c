// A failed allocation anywhere in a preview run ends it with one line, "out of memory", and exit code
// 1, and the outputs are all as they were or all new, with no temporary file beside them. This
// program's own allocator fails the n-th allocation of a run, for every n of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <streambuf>

#include "tools/midi/midi_writer.h"
#include "tools/preview/tests/preview_test_support.h"

namespace {

std::atomic<long long> allocations{0};
std::atomic<long long> failing{-1};  // the allocation that fails; -1: none

}  // namespace

void* operator new(std::size_t size) {
    if (allocations.fetch_add(1) == failing.load()) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// GCC takes free() here for a mismatch: the blocks come from malloc() above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
#pragma GCC diagnostic pop

namespace yppreviewtest {
namespace {

// What the run prints, caught without an allocation of the catcher's own.
class FixedBuffer : public std::streambuf {
public:
    FixedBuffer() { text.reserve(1 << 20); }
    std::string text;

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        if (text.size() == text.capacity()) return traits_type::eof();
        text.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const size_t room = text.capacity() - text.size(), taken = std::min(room, size_t(count));
        text.append(bytes, taken);
        return std::streamsize(taken);
    }
};

struct ArmedRun {
    int code;
    std::string out, err;
};

// The preview run with allocation `n` failing (-1: none); `counted` gets the run's allocations.
ArmedRun runFailing(const std::vector<std::string>& args, long long n, long long& counted) {
    FixedBuffer outBuffer, errBuffer;
    std::ostream out(&outBuffer), err(&errBuffer);
    yppreview::RunContext context;
    context.defaultModule = yptest::pluginPath();
    allocations = 0;
    failing = n;
    const int code = yppreview::runPreview(args, out, err, context);
    failing = -1;
    counted = allocations.load();
    return {code, outBuffer.text, errBuffer.text};
}

TEST(AllocationFailure, EndsTheRunWithOneLineAndEveryOutputAllOldOrAllNew) {
    ScratchFolder folder;
    ypmidi::SmfBuilder song(0, 480);
    song.addTrack().noteOn(0, 0, 36, 100).noteOn(240, 0, 52, 90).noteOff(240, 0, 36).noteOff(0, 0, 52).endOfTrack(0);
    const std::string midi = folder.file("song.mid");
    ASSERT_TRUE(ypmidi::writeBytes(midi, song.bytes()));
    const std::vector<std::string> outputs = {folder.file("gates.csv"), folder.file("roll.png"), folder.file("page.html")};
    const auto writeEarlier = [&] {
        for (const std::string& output : outputs) std::ofstream(output, std::ios::binary) << "an earlier output\n";
    };
    const std::vector<std::string> args = {midi, "--octaves", "3-4", "--csv", outputs[0], "--png", outputs[1], "--html", outputs[2]};
    writeEarlier();
    const std::set<std::string> names = folder.names();

    long long total = 0;
    const ArmedRun whole = runFailing(args, -1, total);
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_GT(total, 100);
    std::vector<std::string> fresh;
    for (const std::string& output : outputs) fresh.push_back(readText(output));

    long long failed = 0;
    for (long long n = 0; n < total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        writeEarlier();
        long long counted = 0;
        const ArmedRun run = runFailing(args, n, counted);
        if (run.code == 0) {  // the failure was caught where a run goes on without what it was for
            for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(readText(outputs[i]), fresh[i]);
            continue;
        }
        ++failed;
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
        EXPECT_EQ(folder.names(), names) << "no temporary file stays";
        size_t earlier = 0, updated = 0;
        for (size_t i = 0; i < outputs.size(); ++i) {
            const std::string bytes = readText(outputs[i]);
            earlier += bytes == "an earlier output\n";
            updated += bytes == fresh[i];
        }
        EXPECT_TRUE(earlier == outputs.size() || updated == outputs.size()) << earlier << " old, " << updated << " new";
    }
    EXPECT_GT(failed, total / 2) << "of the " << total << " runs with a failing allocation";
}

}  // namespace
}  // namespace yppreviewtest
