// Runs of samples compared and filled by their bits, never as floats (so that a NaN pattern keeps its
// bits on every target), with the widest vectors the processor runs: 32 bytes where it has AVX2, else
// 16 (both targets have SSE2). The recorder reads a whole-armed call with them, and the chain arms it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yppreview {

// True when every one of `count` samples has the bits `bits`.
bool allBitsAre(const float* samples, size_t count, uint32_t bits);
// Gives each of `count` samples the bits `bits`.
void fillBits(float* samples, size_t count, uint32_t bits);

}  // namespace yppreview
