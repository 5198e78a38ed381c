#pragma once
// Counts of the sequences in sequence sets. The first bound on a pair's support, the sequences
// both occur in, is taken before any offset is read; with many sequences it is hundreds of words,
// counted with the processor's own instruction where it has one.

#include <cstdint>

namespace velmora {

/// Bits set in a word, without a library call where the target has no popcount instruction.
inline int BitCount(std::uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  return static_cast<int>((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

/// The lowest bits of the eight bytes of `x`, whose bytes are 0 or 1, gathered into one byte:
/// byte i (by significance) to bit i. The products of distinct bytes fall on distinct bits.
inline std::uint32_t LowBitsOfBytes(std::uint64_t x) {
  return static_cast<std::uint32_t>((x * 0x0102040810204080ull) >> 56);
}

/// The sequences in both `a` and `b` (and in `meetable`, where given), of `words` 32-bit words
/// each: their bits per word into `bits`, and their count from each word on into `after`
/// (`words` + 1 cells, the last 0). Returns the count of all.
int CountCommonAhead(const std::int32_t* a, const std::int32_t* b, const std::uint32_t* meetable,
                     int words, std::uint32_t* bits, int* after);

/// The same without the instruction.
int CountCommonAheadPlain(const std::int32_t* a, const std::int32_t* b,
                          const std::uint32_t* meetable, int words, std::uint32_t* bits,
                          int* after);

}  // namespace velmora
