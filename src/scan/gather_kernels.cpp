/*
 * Picks out the occurrences whose symbol is wanted, and counts symbols in a row of bytes, each by
 * a plain loop or by AVX-512 instructions. Gather and CountSymbols ask HasAvx512Bw at every call
 * and hand the work to one of the two forms, which agree on the results they return. No state is
 * kept between calls: callers own the arrays and must give them enough room.
 */
#include "scan/gather_kernels.h"

#include <algorithm>
#include <bit>

#include "base/cpu.h"

#ifdef VELMORA_X86_KERNELS
#include <immintrin.h>
#endif

namespace velmora {

std::int32_t GatherScalar(const std::uint8_t* symbolAt, std::int32_t n, const std::uint8_t* symbols,
                          int count, const std::int32_t* offset, const std::int32_t* seq,
                          std::int32_t* outOffset, std::int32_t* outSeq) {
  std::int32_t w = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    const std::uint8_t c = symbolAt[k];
    bool wanted = false;
    // With symbols {7} and symbolAt 7, 2, 7, w goes 0, 1, 1, 2: the cell written for the 2 is
    // overwritten by the next match. Since w never passes k, no write goes beyond cell n - 1.
    for (int m = 0; m < count; ++m) wanted |= c == symbols[m];
    // Written at every occurrence, kept where wanted: no branch that goes either way.
    outOffset[w] = offset[k];
    outSeq[w] = seq[k];
    w += wanted ? 1 : 0;
  }
  return w;
}

void CountSymbolsScalar(const std::uint8_t* row, std::int32_t n, const std::uint8_t* symbols,
                        int count, std::int32_t* counts) {
  for (int m = 0; m < count; ++m) {
    std::int32_t found = 0;
    for (std::int32_t k = 0; k < n; ++k) found += row[k] == symbols[m] ? 1 : 0;
    // Added, not assigned, so counts run on over several rows and the caller must clear them
    // first.
    counts[symbols[m]] += found;
  }
}

// Only neighbours are compared, so equal values must stand together: 2, 2, 5, 7, 7 gives 1 + 0 + 1
// + 1 + 0 = 3. No values give 0.
int DistinctAscending(const std::int32_t* values, std::int32_t n) {
  int distinct = n > 0 ? 1 : 0;
  for (std::int32_t k = 1; k < n; ++k) distinct += values[k] != values[k - 1] ? 1 : 0;
  return distinct;
}

#ifdef VELMORA_X86_KERNELS
namespace {

// The symbols of 64 occurrences compared with each wanted one; then a quarter at a time, the
// offsets and sequences of the wanted ones packed in a register and stored whole, which is
// quicker than a packing store to memory. (The masked forms: GCC 12's unmasked ones start
// from an undefined vector, which it warns of.)
__attribute__((target("avx512f,avx512bw"))) std::int32_t GatherAvx512(
    const std::uint8_t* symbolAt, std::int32_t n, const std::uint8_t* symbols, int count,
    const std::int32_t* offset, const std::int32_t* seq, std::int32_t* outOffset,
    std::int32_t* outSeq) {
  // One register per wanted symbol, so count must not exceed kMostGathered.
  __m512i want[kMostGathered];
  for (int m = 0; m < count; ++m) want[m] = _mm512_set1_epi8(static_cast<char>(symbols[m]));
  std::int32_t w = 0;
  for (std::int32_t k = 0; k < n; k += 64) {
    const auto left = static_cast<unsigned>(std::min<std::int32_t>(64, n - k));
    // A full block is set apart because shifting a 64-bit value by 64 is undefined. With 10 left
    // the mask is 0x3FF, and the masked load touches no byte past n.
    const __mmask64 lanes = left == 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i chars = _mm512_maskz_loadu_epi8(lanes, symbolAt + k);
    __mmask64 hit = 0;
    for (int m = 0; m < count; ++m) hit |= _mm512_mask_cmpeq_epi8_mask(lanes, chars, want[m]);
    // No branch on which quarters hold one, which goes either way where the symbol is rare.
    if (hit == 0) continue;
    for (int q = 0; q < 4; ++q, hit >>= 16) {
      // The low 16 bits of hit belong to this quarter; for k = 64 and q = 2 they stand for
      // occurrences 96 to 111.
      const auto some = static_cast<__mmask16>(hit);
      const std::int32_t at = k + 16 * q;
      const __m512i o = _mm512_maskz_loadu_epi32(some, offset + at);
      const __m512i s = _mm512_maskz_loadu_epi32(some, seq + at);
      // Matches in lanes 1 and 3 land in cells w and w + 1, and w grows by 2. The store still
      // writes 16 cells, so the output needs room past the last one kept; the next store covers
      // the surplus.
      _mm512_storeu_si512(outOffset + w, _mm512_maskz_compress_epi32(some, o));
      _mm512_storeu_si512(outSeq + w, _mm512_maskz_compress_epi32(some, s));
      w += std::popcount(static_cast<unsigned>(some));
    }
  }
  return w;
}

__attribute__((target("avx512f,avx512bw,popcnt"))) void CountSymbolsAvx512(
    const std::uint8_t* row, std::int32_t n, const std::uint8_t* symbols, int count,
    std::int32_t* counts) {
  __m512i want[kMostCounted];
  // Totals stay in this small local array until the row is done, so counts is touched once per
  // symbol.
  std::int32_t found[kMostCounted] = {};
  for (int m = 0; m < count; ++m) want[m] = _mm512_set1_epi8(static_cast<char>(symbols[m]));
  for (std::int32_t k = 0; k < n; k += 64) {
    const auto left = static_cast<unsigned>(std::min<std::int32_t>(64, n - k));
    const __mmask64 lanes = left == 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i chars = _mm512_maskz_loadu_epi8(lanes, row + k);
    for (int m = 0; m < count; ++m) {
      // The compare is masked by lanes too, so the zeros filled in past the end are not counted.
      found[m] += std::popcount(_mm512_mask_cmpeq_epi8_mask(lanes, chars, want[m]));
    }
  }
  for (int m = 0; m < count; ++m) counts[symbols[m]] += found[m];
}

}  // namespace
#endif

void CountSymbols(const std::uint8_t* row, std::int32_t n, const std::uint8_t* symbols, int count,
                  std::int32_t* counts) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Bw()) return CountSymbolsAvx512(row, n, symbols, count, counts);
#endif
  CountSymbolsScalar(row, n, symbols, count, counts);
}

bool GatherIsVectored() {
#ifdef VELMORA_X86_KERNELS
  // The same test as in Gather, so the answer matches the path Gather takes.
  return HasAvx512Bw();
#else
  return false;
#endif
}

std::int32_t Gather(const std::uint8_t* symbolAt, std::int32_t n, const std::uint8_t* symbols,
                    int count, const std::int32_t* offset, const std::int32_t* seq,
                    std::int32_t* outOffset, std::int32_t* outSeq) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Bw()) {
    return GatherAvx512(symbolAt, n, symbols, count, offset, seq, outOffset, outSeq);
  }
#endif
  return GatherScalar(symbolAt, n, symbols, count, offset, seq, outOffset, outSeq);
}

}  // namespace velmora
