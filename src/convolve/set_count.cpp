/*
 * Intersects two sequence sets word by word, optionally under a mask, in one shared template; the
 * public entry chooses at run time between its popcnt build and the plain bit count.
 */
#include "convolve/set_count.h"

#include "base/cpu.h"

namespace velmora {
namespace {

template <bool kInstruction>
int CommonAheadOf(const std::int32_t* a, const std::int32_t* b, const std::uint32_t* meetable,
                  int words, std::uint32_t* bits, int* after) {
  int common = 0;
  after[words] = 0;
  // Going from the last word down makes the running total the suffix count: words with 2, 0 and 3
  // common bits give `after` = 5, 3, 3, 0.
  for (int w = words; w-- > 0;) {
    auto x = static_cast<std::uint32_t>(a[w] & b[w]);
    // Masked before counting, so `bits`, `after` and the returned total agree.
    if (meetable != nullptr) x &= meetable[w];
    bits[w] = x;
    common += kInstruction ? __builtin_popcount(x) : BitCount(x);
    after[w] = common;
  }
  return common;
}

#ifdef VELMORA_X86_KERNELS
// Flattened, the loop is built here for the instruction.
__attribute__((target("popcnt"), flatten)) int CountCommonAheadPopcnt(
    const std::int32_t* a, const std::int32_t* b, const std::uint32_t* meetable, int words,
    std::uint32_t* bits, int* after) {
  return CommonAheadOf<true>(a, b, meetable, words, bits, after);
}
#endif

}  // namespace

int CountCommonAheadPlain(const std::int32_t* a, const std::int32_t* b,
                          const std::uint32_t* meetable, int words, std::uint32_t* bits,
                          int* after) {
  return CommonAheadOf<false>(a, b, meetable, words, bits, after);
}

int CountCommonAhead(const std::int32_t* a, const std::int32_t* b, const std::uint32_t* meetable,
                     int words, std::uint32_t* bits, int* after) {
#ifdef VELMORA_X86_KERNELS
  // Tested first because executing popcnt on a processor without it raises an illegal-instruction
  // fault.
  if (HasPopcnt()) return CountCommonAheadPopcnt(a, b, meetable, words, bits, after);
#endif
  return CountCommonAheadPlain(a, b, meetable, words, bits, after);
}

}  // namespace velmora
