/*
 * Compares and fills samples in two stages: whole vectors first, then the rest one sample at a
 * time. The vector stage hands back in `done` the index where it stopped, and the public functions
 * carry on from there, so a short run or a target without vectors needs no case of its own. The
 * loops are written once as templates, and a thin wrapper for each instruction set gives them
 * their vector size.
 */
#include "tools/preview/player/sample_runs.h"

#include <cstring>

namespace yppreview {
namespace {

template <class Vector>
constexpr size_t kLanes = sizeof(Vector) / sizeof(uint32_t);

template <class Vector>
[[gnu::always_inline]] inline void splat(Vector& v, uint32_t bits) {
    for (size_t lane = 0; lane < kLanes<Vector>; ++lane) v[lane] = bits;
}

// Or-s each run of four Vectors, xor-ed with `bits`, into four independent chains, so that the loads
// are not kept waiting; true when all are zero. `done` is where the runs stopped.
template <class Vector>
[[gnu::always_inline]] inline bool runsAre(const float* samples, size_t count, uint32_t bits, size_t& done) {
    constexpr size_t lanes = kLanes<Vector>;
    Vector want, a{}, b{}, c{}, d{}, v;
    splat(want, bits);
    size_t i = 0;
    // A run is 16 samples with Bits4 and 32 with Bits8. Of 50 samples Bits8 reads 32 and leaves
    // 18, Bits4 reads 48 and leaves 2; fewer than one run leaves all of them and answers true.
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        // memcpy asks for no alignment and lets float storage be read as integers without breaking
        // the aliasing rules.
        std::memcpy(&v, samples + i, sizeof v);
        a |= v ^ want;
        std::memcpy(&v, samples + i + lanes, sizeof v);
        b |= v ^ want;
        std::memcpy(&v, samples + i + 2 * lanes, sizeof v);
        c |= v ^ want;
        std::memcpy(&v, samples + i + 3 * lanes, sizeof v);
        d |= v ^ want;
    }
    const Vector all = (a | b) | (c | d);
    uint32_t any = 0;
    for (size_t lane = 0; lane < lanes; ++lane) any |= all[lane];
    // A difference does not end the loop early: `done` is the end of the last whole run whatever
    // the answer.
    done = i;
    return any == 0;
}

// Stores one Vector after the other; `done` is where they stopped.
template <class Vector>
[[gnu::always_inline]] inline void runsFill(float* samples, size_t count, uint32_t bits, size_t& done) {
    Vector v;
    splat(v, bits);
    size_t i = 0;
    for (; i + kLanes<Vector> <= count; i += kLanes<Vector>) std::memcpy(samples + i, &v, sizeof v);
    done = i;
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
using Bits4 = uint32_t __attribute__((vector_size(16)));
using Bits8 = uint32_t __attribute__((vector_size(32)));

// The template has to be inlined here, since the instruction set of this attribute holds only for
// the code of this function.
__attribute__((target("sse2"))) bool runsAreSse2(const float* samples, size_t count, uint32_t bits, size_t& done) {
    return runsAre<Bits4>(samples, count, bits, done);
}
__attribute__((target("avx2"))) bool runsAreAvx2(const float* samples, size_t count, uint32_t bits, size_t& done) {
    return runsAre<Bits8>(samples, count, bits, done);
}
__attribute__((target("sse2"))) void runsFillSse2(float* samples, size_t count, uint32_t bits, size_t& done) {
    runsFill<Bits4>(samples, count, bits, done);
}
__attribute__((target("avx2"))) void runsFillAvx2(float* samples, size_t count, uint32_t bits, size_t& done) {
    runsFill<Bits8>(samples, count, bits, done);
}

bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool runsAreWidest(const float* samples, size_t count, uint32_t bits, size_t& done) {
    return hasAvx2() ? runsAreAvx2(samples, count, bits, done) : runsAreSse2(samples, count, bits, done);
}
void runsFillWidest(float* samples, size_t count, uint32_t bits, size_t& done) {
    return hasAvx2() ? runsFillAvx2(samples, count, bits, done) : runsFillSse2(samples, count, bits, done);
}
#else
// True with nothing done means that no difference has been found yet; the caller's loop then reads
// every sample.
bool runsAreWidest(const float*, size_t, uint32_t, size_t& done) {
    done = 0;
    return true;
}
void runsFillWidest(float*, size_t, uint32_t, size_t& done) { done = 0; }
#endif

}  // namespace

bool allBitsAre(const float* samples, size_t count, uint32_t bits) {
    size_t i = 0;
    bool same = runsAreWidest(samples, count, bits, i);
    for (; same && i < count; ++i) {
        uint32_t sample;
        std::memcpy(&sample, samples + i, sizeof sample);
        same = sample == bits;
    }
    return same;
}

void fillBits(float* samples, size_t count, uint32_t bits) {
    size_t i = 0;
    runsFillWidest(samples, count, bits, i);
    for (; i < count; ++i) std::memcpy(samples + i, &bits, sizeof bits);
}

}  // namespace yppreview
