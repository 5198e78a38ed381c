#include "convolve/count_kernels.h"

#include <algorithm>
#include <bit>

#include "base/cpu.h"

#ifdef VELMORA_X86_KERNELS
#include <immintrin.h>
#endif

namespace velmora {

namespace {

// Whether one pair's counts may share `minSupport` occurrences.
bool CountsReach(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes, int minSupport) {
  int shared = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int m = std::min(a[i], b[i]);
    if (m == 255) return true;
    shared += m;
  }
  return shared >= minSupport;
}

// The b bitmaps are taken a tile at a time, small enough to stay in the first cache while
// every a is paired with them.
constexpr std::size_t kTileWords = 2048;

std::size_t TileOf(std::size_t words) { return std::max<std::size_t>(1, kTileWords / words); }

// Every pair of the a and b bitmaps, or only those `listed`.
template <typename Count>
void PairsSharingBy(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                    std::size_t countB, std::size_t words, int least,
                    const std::vector<std::uint64_t>* listed, std::vector<std::uint64_t>& found,
                    Count count) {
  if (listed != nullptr) {
    for (const std::uint64_t pair : *listed) {
      if (count(a + (pair >> 32) * words, b + (pair & 0xffffffffu) * words) >= least) {
        found.push_back(pair);
      }
    }
    return;
  }
  const std::size_t tile = TileOf(words);
  for (std::size_t j0 = 0; j0 < countB; j0 += tile) {
    const std::size_t j1 = std::min(countB, j0 + tile);
    for (std::size_t i = 0; i < countA; ++i) {
      const std::uint64_t* x = a + i * words;
      for (std::size_t j = j0; j < j1; ++j) {
        if (count(x, b + j * words) >= least) found.push_back(std::uint64_t{i} << 32 | j);
      }
    }
  }
}

void PairsSharingScalarBy(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                          std::size_t countB, std::size_t words, int least,
                          const std::vector<std::uint64_t>* listed,
                          std::vector<std::uint64_t>& found) {
  PairsSharingBy(a, countA, b, countB, words, least, listed, found,
                 [words](const std::uint64_t* x, const std::uint64_t* y) {
                   int common = 0;
                   for (std::size_t w = 0; w < words; ++w) common += std::popcount(x[w] & y[w]);
                   return common;
                 });
}

}  // namespace

void PairsSharingScalar(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                        std::size_t countB, std::size_t words, int least,
                        std::vector<std::uint64_t>& found) {
  PairsSharingScalarBy(a, countA, b, countB, words, least, nullptr, found);
}

void ListedPairsSharingScalar(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                              int least, const std::vector<std::uint64_t>& pairs,
                              std::vector<std::uint64_t>& found) {
  PairsSharingScalarBy(a, 0, b, 0, words, least, &pairs, found);
}

std::uint64_t CountsReachingScalar(const std::uint8_t* focus, const std::uint8_t* table,
                                   std::size_t bytes, std::size_t first, std::uint64_t among,
                                   int minSupport) {
  std::uint64_t reaching = 0;
  for (std::uint64_t bits = among; bits != 0; bits &= bits - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(bits));
    if (CountsReach(focus, table + (first + i) * bytes, bytes, minSupport)) {
      reaching |= std::uint64_t{1} << i;
    }
  }
  return reaching;
}

bool SharedPerGroupScalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
                          std::int32_t* shared) {
  for (std::size_t g = 0; g * kBlocksPerGroup < bytes; ++g) {
    std::int32_t sum = 0;
    for (std::size_t k = g * kBlocksPerGroup; k < (g + 1) * kBlocksPerGroup; ++k) {
      const int m = std::min(a[k], b[k]);
      if (m == 255) return false;
      sum += m;
    }
    shared[g] = sum;
  }
  return true;
}

std::size_t CountPlacesScalar(const std::uint64_t* marks, std::uint32_t from, std::uint32_t to,
                              std::uint32_t* before, std::uint32_t* used, std::uint32_t& places) {
  // Without a branch on whether a word is in use, which goes either way: every word is
  // written, and the count moves on past those in use.
  std::size_t count = 0;
  for (std::uint32_t w = from; w <= to; ++w) {
    used[count] = w;
    before[w] = places;
    const auto marked = static_cast<std::uint32_t>(std::popcount(marks[w]));
    places += marked;
    count += marked != 0 ? 1 : 0;
  }
  return count;
}

std::size_t PlacesOfScalar(const std::int32_t* offsets, std::size_t n, std::int32_t shift,
                           const std::uint64_t* marks, const std::uint32_t* before, bool onlyMarked,
                           std::uint32_t* out) {
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto cell = static_cast<std::uint32_t>(offsets[k] + shift);
    const std::uint64_t mark = marks[cell / 64];
    // Without a branch on whether a cell is marked, which goes either way: every place is
    // written, and the count moves on past the marked ones.
    const std::uint64_t marked = onlyMarked ? (mark >> (cell % 64)) & 1 : 1;
    // The marks below the cell's, shifted out above: two shifts where a mask takes four.
    const std::uint64_t below = (mark << 1) << (63 - cell % 64);
    out[m] = before[cell / 64] + static_cast<std::uint32_t>(std::popcount(below));
    m += marked;
  }
  return m;
}

void SetPlacesScalar(const std::uint32_t* places, std::size_t count, std::uint64_t* row) {
  // The bits are gathered in a register for as long as they fall in one word, and the word at
  // hand is stored at every place, without a branch on where a word ends, which goes either
  // way.
  std::size_t word = 0;
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t place = places[k];
    const std::size_t w = place / 64;
    bits &= 0 - static_cast<std::uint64_t>(w == word);
    word = w;
    bits |= std::uint64_t{1} << (place % 64);
    row[word] = bits;
  }
}

int SequencesHeldScalar(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* starts,
                        std::size_t words) {
  // A bit held by both counts where a sequence begins after the last one held, up to it.
  int distinct = 0;
  bool begun = true;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t begins = starts[w];
    std::uint64_t passed = 0;  // the bits up to the last one held in this word
    for (std::uint64_t held = a[w] & b[w]; held != 0; held &= held - 1) {
      const int bit = std::countr_zero(held);
      const std::uint64_t upTo = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
      begun = begun || (begins & upTo & ~passed) != 0;
      distinct += begun ? 1 : 0;
      begun = false;
      passed = upTo;
    }
    begun = begun || (begins & ~passed) != 0;
  }
  return distinct;
}

#ifdef VELMORA_X86_KERNELS
namespace {

// 32 blocks at a time: the smaller counts, summed in four lanes.
__attribute__((target("avx2"))) std::uint64_t ReachingCountsAvx2(
    const std::uint8_t* focus, const std::uint8_t* table, std::size_t bytes, std::size_t first,
    std::uint64_t among, int minSupport) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi8(static_cast<char>(-1));
  std::uint64_t reaching = 0;
  for (std::uint64_t bits = among; bits != 0; bits &= bits - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(bits));
    const std::uint8_t* c = table + (first + i) * bytes;
    __m256i sum = zero;
    __m256i saturated = zero;
    for (std::size_t k = 0; k < bytes; k += 32) {
      const __m256i m =
          _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(focus + k)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k)));
      sum = _mm256_add_epi64(sum, _mm256_sad_epu8(m, zero));
      saturated = _mm256_or_si256(saturated, _mm256_cmpeq_epi8(m, full));
    }
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const auto shared = static_cast<std::int64_t>(_mm_cvtsi128_si64(half)) +
                        static_cast<std::int64_t>(_mm_extract_epi64(half, 1));
    if (shared >= minSupport || _mm256_testz_si256(saturated, saturated) == 0) {
      reaching |= std::uint64_t{1} << i;
    }
  }
  return reaching;
}

// A group is 8 blocks, the span a sum of absolute differences adds up.
static_assert(kBlocksPerGroup == 8);
__attribute__((target("avx2"))) bool SharedPerGroupAvx2(const std::uint8_t* a,
                                                        const std::uint8_t* b, std::size_t bytes,
                                                        std::int32_t* shared) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi8(static_cast<char>(-1));
  // The four sums of a step, gathered into the low 32 bits of each 64-bit lane.
  const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i saturated = zero;
  for (std::size_t k = 0; k < bytes; k += 32) {
    const __m256i m = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)));
    saturated = _mm256_or_si256(saturated, _mm256_cmpeq_epi8(m, full));
    const __m256i sums = _mm256_permutevar8x32_epi32(_mm256_sad_epu8(m, zero), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shared + k / kBlocksPerGroup),
                     _mm256_castsi256_si128(sums));
  }
  return _mm256_testz_si256(saturated, saturated) != 0;
}

// Flattened, so that the walk and the count are built for the instructions together.
__attribute__((target("popcnt"), flatten)) void PairsSharingPopcnt(
    const std::uint64_t* a, std::size_t countA, const std::uint64_t* b, std::size_t countB,
    std::size_t words, int least, const std::vector<std::uint64_t>* listed,
    std::vector<std::uint64_t>& found) {
  PairsSharingBy(
      a, countA, b, countB, words, least, listed, found,
      [words](const std::uint64_t* x, const std::uint64_t* y) __attribute__((target("popcnt"))) {
        int common = 0;
        for (std::size_t w = 0; w < words; ++w) {
          common += __builtin_popcountll(x[w] & y[w]);
        }
        return common;
      });
}

// Eight words at a time, the last ones masked.
__attribute__((target("avx512f,avx512vpopcntdq"), flatten)) void PairsSharingAvx512(
    const std::uint64_t* a, std::size_t countA, const std::uint64_t* b, std::size_t countB,
    std::size_t words, int least, const std::vector<std::uint64_t>* listed,
    std::vector<std::uint64_t>& found) {
  const std::size_t full = words / 8 * 8;
  const auto tail = static_cast<__mmask8>((1u << (words % 8)) - 1);
  PairsSharingBy(
      a, countA, b, countB, words, least, listed, found,
      [&](const std::uint64_t* x, const std::uint64_t* y)
          __attribute__((target("avx512f,avx512vpopcntdq"))) {
            __m512i sum = _mm512_setzero_si512();
            for (std::size_t w = 0; w < full; w += 8) {
              const __m512i both =
                  _mm512_and_si512(_mm512_loadu_si512(x + w), _mm512_loadu_si512(y + w));
              sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(both));
            }
            if (tail != 0) {
              const __m512i both = _mm512_and_si512(_mm512_maskz_loadu_epi64(tail, x + full),
                                                    _mm512_maskz_loadu_epi64(tail, y + full));
              sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(both));
            }
            // The lanes summed by halves. The library's sum, and the unmasked shuffles,
            // start from an undefined vector, which GCC 12 warns of.
            sum = _mm512_add_epi64(sum, _mm512_maskz_shuffle_i64x2(0xff, sum, sum, 0x4e));
            sum = _mm512_add_epi64(sum, _mm512_maskz_shuffle_i64x2(0xff, sum, sum, 0xb1));
            sum = _mm512_add_epi64(sum, _mm512_maskz_shuffle_epi32(0xffff, sum, _MM_PERM_BADC));
            return _mm512_cvtsi512_si32(sum);
          });
}

// Bitmaps of one or two words (the sets of up to 128 sequences): eight or four b bitmaps are
// taken at once, where one at a time would spend most of its steps summing the lanes. Which
// pairs pass goes either way, as often as not: a step's pairs are stored, compressed, into a
// buffer without a branch on them, and the buffer is appended when it fills.
__attribute__((target("avx512f,avx512vpopcntdq"))) void PairsSharingNarrowAvx512(
    const std::uint64_t* a, std::size_t countA, const std::uint64_t* b, std::size_t countB,
    std::size_t words, int least, std::vector<std::uint64_t>& found) {
  const std::size_t perStep = 8 / words;
  const __m512i bound = _mm512_set1_epi64(least);
  // A pair's count stands in its first lane, and its index, less the row's and the step's.
  const auto firsts = static_cast<__mmask8>(words == 1 ? 0xff : 0x55);
  const __m512i lanePairs = words == 1 ? _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0)
                                       : _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
  constexpr std::size_t kBuffer = 512;
  alignas(64) std::uint64_t buffer[kBuffer];
  std::size_t held = 0;
  for (std::size_t i = 0; i < countA; ++i) {
    const __m512i x =
        words == 1 ? _mm512_set1_epi64(static_cast<long long>(a[i]))
                   : _mm512_maskz_broadcast_i32x4(
                         0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * i)));
    const __m512i row =
        _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(i << 32)), lanePairs);
    for (std::size_t j = 0; j < countB; j += perStep) {
      const std::size_t left = std::min(perStep, countB - j);
      const auto lanes = static_cast<__mmask8>((1u << (left * words)) - 1);
      __m512i count =
          _mm512_popcnt_epi64(_mm512_and_si512(x, _mm512_maskz_loadu_epi64(lanes, b + j * words)));
      if (words == 2) {
        count = _mm512_add_epi64(count, _mm512_maskz_shuffle_epi32(0xffff, count, _MM_PERM_BADC));
      }
      const __mmask8 hit =
          _mm512_mask_cmpge_epu64_mask(static_cast<__mmask8>(lanes & firsts), count, bound);
      const __m512i pairs = _mm512_add_epi64(row, _mm512_set1_epi64(static_cast<long long>(j)));
      _mm512_mask_compressstoreu_epi64(buffer + held, hit, pairs);
      held += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(hit)));
      if (held > kBuffer - 8) {
        found.insert(found.end(), buffer, buffer + held);
        held = 0;
      }
    }
  }
  found.insert(found.end(), buffer, buffer + held);
}

// Eight words at a step: their counts summed in the register in three steps, and the words
// in use packed in a register and stored whole.
__attribute__((target("avx512f,avx512vpopcntdq"))) std::size_t CountPlacesAvx512(
    const std::uint64_t* marks, std::uint32_t from, std::uint32_t to, std::uint32_t* before,
    std::uint32_t* used, std::uint32_t& places) {
  constexpr __mmask8 kAll = 0xff;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i steps = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t count = 0;
  for (std::uint32_t w = from; w <= to; w += 8) {
    const auto left = std::min<std::uint32_t>(8, to - w + 1);
    const auto lanes = static_cast<__mmask8>((1u << left) - 1);
    const __m512i words = _mm512_maskz_loadu_epi64(lanes, marks + w);
    const __m512i counts = _mm512_maskz_popcnt_epi64(kAll, words);
    // Each lane's count and those of the lanes below it.
    __m512i sums = counts;
    sums = _mm512_add_epi64(sums, _mm512_maskz_alignr_epi64(kAll, sums, zero, 7));
    sums = _mm512_add_epi64(sums, _mm512_maskz_alignr_epi64(kAll, sums, zero, 6));
    sums = _mm512_add_epi64(sums, _mm512_maskz_alignr_epi64(kAll, sums, zero, 4));
    const __m512i below =
        _mm512_add_epi64(_mm512_sub_epi64(sums, counts), _mm512_set1_epi64(places));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(before + w),
                        _mm512_maskz_cvtepi64_epi32(kAll, below));
    const __mmask8 inUse = _mm512_test_epi64_mask(words, words);
    _mm512_storeu_si512(
        used + count, _mm512_maskz_compress_epi32(
                          inUse, _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(w)), steps)));
    count += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(inUse)));
    // The last lane's sum holds them all (the lanes past the words hold none).
    places +=
        static_cast<std::uint32_t>(_mm512_cvtsi512_si32(_mm512_maskz_compress_epi64(0x80, sums)));
  }
  return count;
}

// The marks below each of eight cells in its word, and which of them are marked.
__attribute__((target("avx512f,avx512vpopcntdq"))) inline __m512i MarksBelow(
    __m256i cells, __mmask8 lanes, const std::uint64_t* marks, __mmask8& marked) {
  constexpr __mmask8 kAll = 0xff;
  const __m512i top = _mm512_set1_epi64(63);
  const __m512i at = _mm512_maskz_cvtepu32_epi64(kAll, cells);
  const __m512i words = _mm512_maskz_srli_epi64(kAll, at, 6);
  const __m512i mark = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), lanes, words, marks, 8);
  const __m512i bit = _mm512_maskz_and_epi64(kAll, at, top);
  marked = _mm512_mask_test_epi64_mask(lanes, _mm512_maskz_srlv_epi64(kAll, mark, bit),
                                       _mm512_set1_epi64(1));
  // Shifted out above: two shifts where a mask takes four.
  return _mm512_maskz_popcnt_epi64(
      kAll, _mm512_maskz_sllv_epi64(kAll, _mm512_maskz_slli_epi64(kAll, mark, 1),
                                    _mm512_maskz_sub_epi64(kAll, top, bit)));
}

// Sixteen cells at a step: their words' marks and counts gathered, the marks below each cell
// counted in 64-bit lanes, and the places of the marked ones packed in a register and stored
// whole. (The masked forms: GCC 12's unmasked ones start from an undefined vector, which it
// warns of.)
__attribute__((target("avx512f,avx512vpopcntdq"))) std::size_t PlacesAvx512(
    const std::int32_t* offsets, std::size_t n, std::int32_t shift, const std::uint64_t* marks,
    const std::uint32_t* before, bool onlyMarked, std::uint32_t* out) {
  constexpr __mmask8 kAll8 = 0xff;
  constexpr __mmask16 kAll16 = 0xffff;
  const __m512i by = _mm512_set1_epi32(shift);
  const __m512i zero = _mm512_setzero_si512();
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; k += 16) {
    const auto left = static_cast<unsigned>(std::min<std::size_t>(16, n - k));
    const auto lanes = static_cast<__mmask16>((1u << left) - 1);
    const __m512i cells =
        _mm512_maskz_add_epi32(kAll16, _mm512_maskz_loadu_epi32(lanes, offsets + k), by);
    __mmask8 lowMarked = 0;
    __mmask8 highMarked = 0;
    const __m512i lowBelow = MarksBelow(_mm512_maskz_extracti64x4_epi64(kAll8, cells, 0),
                                        static_cast<__mmask8>(lanes), marks, lowMarked);
    const __m512i highBelow = MarksBelow(_mm512_maskz_extracti64x4_epi64(kAll8, cells, 1),
                                         static_cast<__mmask8>(lanes >> 8), marks, highMarked);
    const __mmask16 keep = onlyMarked ? static_cast<__mmask16>(lowMarked | highMarked << 8) : lanes;
    const __m512i below = _mm512_maskz_inserti64x4(
        kAll8,
        _mm512_maskz_inserti64x4(kAll8, zero, _mm512_maskz_cvtepi64_epi32(kAll8, lowBelow), 0),
        _mm512_maskz_cvtepi64_epi32(kAll8, highBelow), 1);
    const __m512i words = _mm512_maskz_srli_epi32(kAll16, cells, 6);
    const __m512i placesBefore = _mm512_mask_i32gather_epi32(zero, keep, words, before, 4);
    _mm512_storeu_si512(out + m, _mm512_maskz_compress_epi32(
                                     keep, _mm512_maskz_add_epi32(kAll16, placesBefore, below)));
    m += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(keep)));
  }
  return m;
}

// A byte stored for each place, which waits on nothing, and then 64 bytes told apart at once.
__attribute__((target("avx512f,avx512bw"))) void SetPlacesAvx512(const std::uint32_t* places,
                                                                 std::size_t count,
                                                                 std::size_t words,
                                                                 std::uint8_t* bytes,
                                                                 std::uint64_t* row) {
  for (std::size_t k = 0; k < count; ++k) bytes[places[k]] = 1;
  const __m512i none = _mm512_setzero_si512();
  for (std::size_t w = 0; w < words; ++w) {
    const __m512i set = _mm512_loadu_si512(bytes + 64 * w);
    row[w] = _mm512_test_epi8_mask(set, set);
    _mm512_storeu_si512(bytes + 64 * w, none);
  }
}

// The bits held and the sequences' beginnings taken together and packed, in order: a held bit
// counts where it begins a sequence itself or follows a beginning that is not held.
__attribute__((target("bmi2,popcnt"))) int SequencesHeldBmi2(const std::uint64_t* a,
                                                             const std::uint64_t* b,
                                                             const std::uint64_t* starts,
                                                             std::size_t words) {
  int distinct = 0;
  std::uint64_t follows = 1;  // whether the last of either, in the words before, begins only
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t held = a[w] & b[w];
    const std::uint64_t both = held | starts[w];
    if (both == 0) continue;
    const std::uint64_t heldAt = _pext_u64(held, both);
    const std::uint64_t beginsAt = _pext_u64(starts[w], both);
    const std::uint64_t beginsOnly = beginsAt & ~heldAt;
    distinct += std::popcount(heldAt & (beginsAt | beginsOnly << 1 | follows));
    follows = beginsOnly >> (std::popcount(both) - 1);
  }
  return distinct;
}

}  // namespace
#endif

void PairsSharing(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                  std::size_t countB, std::size_t words, int least,
                  std::vector<std::uint64_t>& found) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Popcnt() && words >= 1 && words <= 2 && least > 0) {
    return PairsSharingNarrowAvx512(a, countA, b, countB, words, least, found);
  }
  if (HasAvx512Popcnt()) {
    return PairsSharingAvx512(a, countA, b, countB, words, least, nullptr, found);
  }
  if (HasPopcnt()) return PairsSharingPopcnt(a, countA, b, countB, words, least, nullptr, found);
#endif
  PairsSharingScalar(a, countA, b, countB, words, least, found);
}

void ListedPairsSharing(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                        int least, const std::vector<std::uint64_t>& pairs,
                        std::vector<std::uint64_t>& found) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Popcnt()) return PairsSharingAvx512(a, 0, b, 0, words, least, &pairs, found);
  if (HasPopcnt()) return PairsSharingPopcnt(a, 0, b, 0, words, least, &pairs, found);
#endif
  ListedPairsSharingScalar(a, b, words, least, pairs, found);
}

std::uint64_t CountsReaching(const std::uint8_t* focus, const std::uint8_t* table,
                             std::size_t bytes, std::size_t first, std::uint64_t among,
                             int minSupport) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx2()) return ReachingCountsAvx2(focus, table, bytes, first, among, minSupport);
#endif
  return CountsReachingScalar(focus, table, bytes, first, among, minSupport);
}

bool SharedPerGroup(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
                    std::int32_t* shared) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx2()) return SharedPerGroupAvx2(a, b, bytes, shared);
#endif
  return SharedPerGroupScalar(a, b, bytes, shared);
}

std::size_t CountPlaces(const std::uint64_t* marks, std::uint32_t from, std::uint32_t to,
                        std::uint32_t* before, std::uint32_t* used, std::uint32_t& places) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Popcnt()) return CountPlacesAvx512(marks, from, to, before, used, places);
#endif
  return CountPlacesScalar(marks, from, to, before, used, places);
}

std::size_t PlacesOf(const std::int32_t* offsets, std::size_t n, std::int32_t shift,
                     const std::uint64_t* marks, const std::uint32_t* before, bool onlyMarked,
                     std::uint32_t* out) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Popcnt()) return PlacesAvx512(offsets, n, shift, marks, before, onlyMarked, out);
#endif
  return PlacesOfScalar(offsets, n, shift, marks, before, onlyMarked, out);
}

void SetPlaces(const std::uint32_t* places, std::size_t count, std::size_t words,
               std::uint8_t* bytes, std::uint64_t* row) {
#ifdef VELMORA_X86_KERNELS
  if (HasAvx512Bw()) return SetPlacesAvx512(places, count, words, bytes, row);
#endif
  (void)words;
  (void)bytes;
  SetPlacesScalar(places, count, row);
}

int SequencesHeld(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* starts,
                  std::size_t words) {
#ifdef VELMORA_X86_KERNELS
  if (HasPopcntBmi2()) return SequencesHeldBmi2(a, b, starts, words);
#endif
  return SequencesHeldScalar(a, b, starts, words);
}

}  // namespace velmora
