// Fills float stream buffers with constant levels, with the widest stores the processor offers.
#pragma once

#include <cstdint>

namespace yp {

// Store width of a fill, narrowest first. Sse2 and Avx exist only on x86 processors that have them.
enum class FillWidth : int32_t { Scalar, Sse2, Avx };

// The widest width that this processor and its operating system run, read from the processor (cpuid,
// xgetbv) at every call: a module asks once, at Open, and nothing is found out at load.
FillWidth widestFill() noexcept;
bool fillWidthRuns(FillWidth width) noexcept;

// For k = 0, 1, ... streams - 1, one stream after the other, writes level[k] into buffers[k][firstSample]
// .. buffers[k][firstSample + samples - 1]; a null buffer is skipped, and where two streams are the
// same memory the later one wins. Writes nothing else; samples below 1 writes nothing. With the width
// given, which must run here (fillWidthRuns).
void fillStreamsWith(FillWidth width, float* const* buffers, int32_t firstSample, const float* level,
                     int32_t streams, int32_t samples) noexcept;

}  // namespace yp
