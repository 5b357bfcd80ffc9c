// Fills float stream buffers with constant levels, with the widest stores the processor offers.
#pragma once

#include <cstdint>

namespace yp {

// Store width of a fill, narrowest first: 4, 16, 32 and 64 bytes. Sse2, Avx and Avx512 exist only on
// x86 processors that have them (Avx512: AVX-512F).
enum class FillWidth : int32_t { Scalar, Sse2, Avx, Avx512 };

// The widest width that this processor and its operating system run, read from the processor (cpuid,
// xgetbv) at every call: a module asks once, at Open, and nothing is found out at load.
FillWidth widestFill() noexcept;
bool fillWidthRuns(FillWidth width) noexcept;

// How a fill stores: its width, and the run length from which x86 processors take the string store
// (`rep stosd`) instead, though never below 16 samples; kNoStringStore: vector stores at every length.
struct FillShape {
    static constexpr int32_t kNoStringStore = INT32_MAX;
    FillWidth width = FillWidth::Scalar;
    int32_t stringStoreSamples = kNoStringStore;
};

// The shape that is fastest on this processor, read from it (cpuid, xgetbv) at every call: the widest
// width, and the string store from 512 samples on except on processors whose vector stores beat it at
// every length (vendor AuthenticAMD or HygonGenuine).
FillShape fastestFill() noexcept;

// For k = 0, 1, ... streams - 1, one stream after the other, writes level[k] into buffers[k][firstSample]
// .. buffers[k][firstSample + samples - 1]; a null buffer is skipped, and where two streams are the
// same memory the later one wins. Writes nothing else; samples below 1 writes nothing. In the shape
// given, whose width must run here (fillWidthRuns).
void fillStreamsWith(FillShape shape, float* const* buffers, int32_t firstSample, const float* level,
                     int32_t streams, int32_t samples) noexcept;

}  // namespace yp
