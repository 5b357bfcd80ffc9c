#include "framework/stream_fill.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define YP_X86_FILL 1
#include <cpuid.h>
#endif

namespace yp {

namespace {

// A run is filled with copies of one Vector: a float, or on x86 a GCC vector of 4 or 8 floats, whose
// copies compile to the widest stores of the function's target.
template <class Vector>
constexpr int32_t kLanes = static_cast<int32_t>(sizeof(Vector) / sizeof(float));

template <class Vector>
[[gnu::always_inline]] inline void store(float* at, const Vector& v) {
    std::memcpy(at, &v, sizeof v);  // one unaligned store
}

// Every lane the level, bit for bit (no arithmetic, which would turn -0.0 into 0.0).
template <class Vector>
[[gnu::always_inline]] inline void splat(Vector& v, float level) {
    if constexpr (kLanes<Vector> == 1) {
        v = level;
    } else {
        for (int32_t lane = 0; lane < kLanes<Vector>; ++lane) v[lane] = level;
    }
}

// Calls fill(first, v) for each connected stream in order, with first its first sample and v its level
// in every lane.
template <class Vector, class Fill>
[[gnu::always_inline]] inline void forEachStream(float* const* buffers, int32_t firstSample, const float* level,
                                                 int32_t streams, Fill fill) {
    for (int32_t k = 0; k < streams; ++k) {
        if (buffers[k] == nullptr) continue;
        Vector v;
        splat(v, level[k]);
        fill(buffers[k] + firstSample, v);
    }
}

// Runs of at least one Vector each. Every run of a call is equally long, so the shape of the stores is
// chosen once per call: one Vector for a run of one, two up to two of them, four up to four, and beyond
// that four aligned ones a turn between four at each end. The stores may cover a sample twice, always
// with the same level.
template <class Vector>
[[gnu::always_inline]] inline void fillRuns(float* const* buffers, int32_t firstSample, const float* level,
                                            int32_t streams, int32_t samples) {
    constexpr int32_t lanes = kLanes<Vector>;
    if (samples == lanes) {
        forEachStream<Vector>(buffers, firstSample, level, streams, [](float* first, const Vector& v) { store(first, v); });
    } else if (samples <= 2 * lanes) {
        forEachStream<Vector>(buffers, firstSample, level, streams, [samples](float* first, const Vector& v) {
            store(first, v);
            store(first + samples - lanes, v);
        });
    } else if (samples <= 4 * lanes) {
        forEachStream<Vector>(buffers, firstSample, level, streams, [samples](float* first, const Vector& v) {
            store(first, v);
            store(first + lanes, v);
            store(first + samples - 2 * lanes, v);
            store(first + samples - lanes, v);
        });
    } else {
        forEachStream<Vector>(buffers, firstSample, level, streams, [samples](float* first, const Vector& v) {
            float* const end = first + samples;
            store(first, v);
            store(first + lanes, v);
            store(first + 2 * lanes, v);
            store(first + 3 * lanes, v);
            // From the first boundary of a Vector past the head; it lies at most four of them in.
            const auto boundary = (reinterpret_cast<uintptr_t>(first + 3 * lanes) + sizeof v) & ~(sizeof v - 1);
            for (float* p = reinterpret_cast<float*>(boundary); p < end - 4 * lanes; p += 4 * lanes) {
                store(p, v);
                store(p + lanes, v);
                store(p + 2 * lanes, v);
                store(p + 3 * lanes, v);
            }
            store(end - 4 * lanes, v);
            store(end - 3 * lanes, v);
            store(end - 2 * lanes, v);
            store(end - lanes, v);
        });
    }
}

// From this many samples on, twelve runs outgrow a first-level cache of 48 KB twice over; the stores
// then go on to the next cache, which takes one Vector a turn best, as a plain loop stores them.
constexpr int32_t kOutgrowingSamples = 2048;

// One Vector a turn from the first sample, the last one ending at the run's end.
template <class Vector>
[[gnu::always_inline]] inline void fillOutgrowingRuns(float* const* buffers, int32_t firstSample, const float* level,
                                                      int32_t streams, int32_t samples) {
    forEachStream<Vector>(buffers, firstSample, level, streams, [samples](float* first, const Vector& v) {
        float* const last = first + samples - kLanes<Vector>;
        for (float* p = first; p < last; p += kLanes<Vector>) store(p, v);
        store(last, v);
    });
}

#if YP_X86_FILL
// Where the string store (`rep stosd`, whole cache lines at a time) beats vector stores, it does so from
// this many samples on.
constexpr int32_t kStringStoreSamples = 512;
constexpr uintptr_t kCacheLine = 64;
// The shortest run for the string store: its 64-byte head reaches the next cache line boundary.
constexpr int32_t kShortestStringStore = static_cast<int32_t>(kCacheLine / sizeof(float));

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));  // a whole cache line a store

// 16-byte stores up to the first cache line boundary, the string store from there to the end.
[[gnu::always_inline]] inline void fillLongRuns(float* const* buffers, int32_t firstSample, const float* level,
                                                int32_t streams, int32_t samples) {
    forEachStream<Float4>(buffers, firstSample, level, streams, [samples](float* first, const Float4& v) {
        for (int32_t i = 0; i < static_cast<int32_t>(kCacheLine / sizeof v); ++i)
            store(first + i * kLanes<Float4>, v);
        void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(first) + kCacheLine - 1) & ~(kCacheLine - 1));
        auto words = static_cast<size_t>(first + samples - static_cast<float*>(at));
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        asm volatile("rep stosl" : "+D"(at), "+c"(words) : "a"(bits) : "memory");
    });
}
#endif

// With the string store for runs of stringStoreSamples or more when kStringStores is set, else with the
// widest of Vectors (widest first) that the runs hold.
template <bool kStringStores, class Vector, class... Narrower>
[[gnu::always_inline]] inline void fillAll(float* const* buffers, int32_t firstSample, const float* level,
                                           int32_t streams, int32_t samples, int32_t stringStoreSamples) {
    if constexpr (sizeof...(Narrower) > 0) {
        if (samples < kLanes<Vector>)
            return fillAll<false, Narrower...>(buffers, firstSample, level, streams, samples, stringStoreSamples);
    }
#if YP_X86_FILL
    if constexpr (kStringStores) {
        // Runs shorter than the string store takes keep to vector stores, whatever the shape says.
        if (samples >= stringStoreSamples && samples >= kShortestStringStore)
            return fillLongRuns(buffers, firstSample, level, streams, samples);
    }
#endif
    if (samples >= kOutgrowingSamples) return fillOutgrowingRuns<Vector>(buffers, firstSample, level, streams, samples);
    fillRuns<Vector>(buffers, firstSample, level, streams, samples);
}

void fillScalar(float* const* buffers, int32_t firstSample, const float* level, int32_t streams,
                int32_t samples) noexcept {
    fillAll<false, float>(buffers, firstSample, level, streams, samples, FillShape::kNoStringStore);
}

#if YP_X86_FILL

__attribute__((target("sse2"))) void fillSse2(float* const* buffers, int32_t firstSample, const float* level,
                                               int32_t streams, int32_t samples, int32_t stringStoreSamples) noexcept {
    fillAll<true, Float4, float>(buffers, firstSample, level, streams, samples, stringStoreSamples);
}

__attribute__((target("avx"))) void fillAvx(float* const* buffers, int32_t firstSample, const float* level,
                                            int32_t streams, int32_t samples, int32_t stringStoreSamples) noexcept {
    fillAll<true, Float8, Float4, float>(buffers, firstSample, level, streams, samples, stringStoreSamples);
}

__attribute__((target("avx512f"))) void fillAvx512(float* const* buffers, int32_t firstSample, const float* level,
                                                   int32_t streams, int32_t samples, int32_t stringStoreSamples) noexcept {
    fillAll<true, Float16, Float8, Float4, float>(buffers, firstSample, level, streams, samples, stringStoreSamples);
}

// Processors whose vector stores beat the string store at every run length measured.
bool vectorStoresBeatStringStore() noexcept {
    unsigned highest = 0;
    unsigned vendor[3] = {};
    __cpuid(0, highest, vendor[0], vendor[2], vendor[1]);  // the name is in ebx, edx, ecx
    (void)highest;
    char name[sizeof vendor];
    std::memcpy(name, vendor, sizeof vendor);
    return std::memcmp(name, "AuthenticAMD", sizeof name) == 0 || std::memcmp(name, "HygonGenuine", sizeof name) == 0;
}

// Bits 1 and 2 of XCR0: the operating system saves the XMM and YMM registers; bits 5 to 7 the opmask
// and the rest of the ZMM registers as well.
constexpr uint64_t kXmmYmmState = 0x6;
constexpr uint64_t kZmmState = 0xE6;

uint64_t savedRegisterState() noexcept {
    uint32_t low = 0;
    uint32_t high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<uint64_t>(high) << 32 | low;
}
#endif

}  // namespace

FillWidth widestFill() noexcept {
#if YP_X86_FILL
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return FillWidth::Scalar;  // no leaf 1: a very old processor
    const bool sse2 = (edx & bit_SSE2) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    // xgetbv exists only where the system has set OSXSAVE; YMM and ZMM stores only where it saves them.
    const uint64_t saved = (ecx & bit_OSXSAVE) != 0 ? savedRegisterState() : 0;
    unsigned leaf7[4] = {};
    if (avx && (saved & kZmmState) == kZmmState && __get_cpuid_count(7, 0, &leaf7[0], &leaf7[1], &leaf7[2], &leaf7[3]) != 0 &&
        (leaf7[1] & bit_AVX512F) != 0)
        return FillWidth::Avx512;
    if (avx && (saved & kXmmYmmState) == kXmmYmmState) return FillWidth::Avx;
    if (sse2) return FillWidth::Sse2;
#endif
    return FillWidth::Scalar;
}

bool fillWidthRuns(FillWidth width) noexcept { return width >= FillWidth::Scalar && width <= widestFill(); }

FillShape fastestFill() noexcept {
    FillShape shape;
    shape.width = widestFill();
#if YP_X86_FILL
    if (shape.width != FillWidth::Scalar && !vectorStoresBeatStringStore()) shape.stringStoreSamples = kStringStoreSamples;
#endif
    return shape;
}

void fillStreamsWith(FillShape shape, float* const* buffers, int32_t firstSample, const float* level,
                     int32_t streams, int32_t samples) noexcept {
    if (samples < 1) return;
#if YP_X86_FILL
    if (shape.width == FillWidth::Avx512)
        return fillAvx512(buffers, firstSample, level, streams, samples, shape.stringStoreSamples);
    if (shape.width == FillWidth::Avx)
        return fillAvx(buffers, firstSample, level, streams, samples, shape.stringStoreSamples);
    if (shape.width == FillWidth::Sse2)
        return fillSse2(buffers, firstSample, level, streams, samples, shape.stringStoreSamples);
#else
    (void)shape;
#endif
    fillScalar(buffers, firstSample, level, streams, samples);
}

}  // namespace yp
