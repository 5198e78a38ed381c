#include "convolve/shifted_match.h"

#include <array>

#include "base/cpu.h"

#ifdef VELMORA_X86_KERNELS
#include <immintrin.h>
#endif

namespace velmora {

int MatchShiftedScalar(ShiftedWalk& walk, std::int32_t aEnd, std::int32_t* out) {
  const std::int32_t* a = walk.a;
  const std::int32_t* b = walk.b;
  std::int32_t i = walk.i;
  std::int32_t j = walk.j;
  int written = 0;
  while (i < aEnd && j < walk.bCount) {
    const std::int32_t x = a[i] + walk.shift;
    const std::int32_t y = b[j];
    if (x < y) {
      ++i;
    } else if (x > y) {
      ++j;
    } else {
      out[written++] = a[i];
      ++i;
      ++j;
    }
  }
  walk.i = i;
  walk.j = j;
  return written;
}

std::uint32_t MarkedMaskScalar(const std::int32_t* offsets, int count, std::int32_t shift,
                               int blockShift, const std::uint64_t* map) {
  std::uint32_t mask = 0;
  for (int k = 0; k < count; ++k) {
    const auto block = static_cast<std::uint32_t>(offsets[k] + shift) >> blockShift;
    mask |= static_cast<std::uint32_t>((map[block / 64] >> (block % 64)) & 1) << k;
  }
  return mask;
}

#ifdef VELMORA_X86_KERNELS
namespace {

// After a block of `width` offsets of either run: the block with the smaller last offset is
// done with; both are when the last ones meet.
inline void PassBlock(const ShiftedWalk& walk, std::int32_t width, std::int32_t& i,
                      std::int32_t& j) {
  const std::int32_t lastA = walk.a[i + width - 1] + walk.shift;
  const std::int32_t lastB = walk.b[j + width - 1];
  i += lastA <= lastB ? width : 0;
  j += lastB <= lastA ? width : 0;
}

// Per mask of matched lanes, the lanes to keep, in order, as the indexes of a permutation.
constexpr std::array<std::uint64_t, 256> MakeKeepTable() {
  std::array<std::uint64_t, 256> table{};
  for (int mask = 0; mask < 256; ++mask) {
    std::uint64_t lanes = 0;
    int k = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane) & 1) lanes |= static_cast<std::uint64_t>(lane) << (8 * k++);
    }
    table[static_cast<std::size_t>(mask)] = lanes;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kKeep = MakeKeepTable();

__attribute__((target("avx2,popcnt"))) int MatchShiftedAvx2(ShiftedWalk& walk, std::int32_t aEnd,
                                                            std::int32_t* out) {
  const std::int32_t* a = walk.a;
  const std::int32_t* b = walk.b;
  std::int32_t i = walk.i;
  std::int32_t j = walk.j;
  int written = 0;
  const __m256i shift = _mm256_set1_epi32(walk.shift);
  while (i + 8 <= aEnd && j + 8 <= walk.bCount) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i x = _mm256_add_epi32(raw, shift);
    // Each half of x meets the four offsets of either half of y, turned within the half: the
    // turns are the cheap in-lane shuffles, and one swap of the halves.
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    const __m256i swapped = _mm256_permute2x128_si256(y, y, 1);
    __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi32(x, y), _mm256_cmpeq_epi32(x, swapped));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x39)));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x4E)));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x93)));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(swapped, 0x39)));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(swapped, 0x4E)));
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(swapped, 0x93)));
    const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
    const __m256i keep =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kKeep[mask])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written),
                        _mm256_permutevar8x32_epi32(raw, keep));
    written += __builtin_popcount(mask);
    PassBlock(walk, 8, i, j);
  }
  walk.i = i;
  walk.j = j;
  return written + MatchShiftedScalar(walk, aEnd, out + written);
}

// Sixteen offsets of either run at a time, intersected by one instruction; what is left of
// either run (fewer than sixteen) goes on in eights.
__attribute__((target("avx512f,avx512vp2intersect,avx2,popcnt"))) int MatchShiftedAvx512(
    ShiftedWalk& walk, std::int32_t aEnd, std::int32_t* out) {
  const std::int32_t* a = walk.a;
  const std::int32_t* b = walk.b;
  std::int32_t i = walk.i;
  std::int32_t j = walk.j;
  int written = 0;
  const __m512i shift = _mm512_set1_epi32(walk.shift);
  while (i + 16 <= aEnd && j + 16 <= walk.bCount) {
    const __m512i raw = _mm512_loadu_si512(a + i);
    __mmask16 inA;
    __mmask16 inB;
    _mm512_2intersect_epi32(_mm512_add_epi32(raw, shift), _mm512_loadu_si512(b + j), &inA, &inB);
    _mm512_mask_compressstoreu_epi32(out + written, inA, raw);
    written += __builtin_popcount(inA);
    PassBlock(walk, 16, i, j);
  }
  walk.i = i;
  walk.j = j;
  return written + MatchShiftedAvx2(walk, aEnd, out + written);
}

// The map is read as 32-bit words, eight gathered at once: bit b of a 64-bit word is bit b % 32
// of its half b / 32.
__attribute__((target("avx2"))) std::uint32_t MarkedMaskAvx2(const std::int32_t* offsets, int count,
                                                             std::int32_t shift, int blockShift,
                                                             const std::uint64_t* map) {
  const __m256i moved = _mm256_set1_epi32(shift);
  const __m128i blockBits = _mm_cvtsi32_si128(blockShift);
  const __m256i low5 = _mm256_set1_epi32(31);
  std::uint32_t mask = 0;
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i at =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + k)), moved);
    const __m256i block = _mm256_srl_epi32(at, blockBits);
    const __m256i word =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(map), _mm256_srli_epi32(block, 5), 4);
    const __m256i bit =
        _mm256_slli_epi32(_mm256_srlv_epi32(word, _mm256_and_si256(block, low5)), 31);
    mask |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bit))) << k;
  }
  if (k < count) mask |= MarkedMaskScalar(offsets + k, count - k, shift, blockShift, map) << k;
  return mask;
}

}  // namespace
#endif

int MatchShifted(ShiftedWalk& walk, std::int32_t aEnd, std::int32_t* out) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Intersect()) return MatchShiftedAvx512(walk, aEnd, out);
  if (HasAvx2()) return MatchShiftedAvx2(walk, aEnd, out);
#endif
  return MatchShiftedScalar(walk, aEnd, out);
}

std::uint32_t MarkedMask(const std::int32_t* offsets, int count, std::int32_t shift, int blockShift,
                         const std::uint64_t* map) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx2()) return MarkedMaskAvx2(offsets, count, shift, blockShift, map);
#endif
  return MarkedMaskScalar(offsets, count, shift, blockShift, map);
}

}  // namespace velmora
