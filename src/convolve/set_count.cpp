#include "convolve/set_count.h"

#include <cstring>

#include "base/cpu.h"

namespace velmora {
namespace {

#ifdef VELMORA_X86_KERNELS
__attribute__((target("popcnt"))) int CountCommonPopcnt(const std::int32_t* a,
                                                        const std::int32_t* b, int words) {
  int count = 0;
  int w = 0;
  for (; w + 2 <= words; w += 2) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + w, sizeof x);
    std::memcpy(&y, b + w, sizeof y);
    count += __builtin_popcountll(x & y);
  }
  if (w < words) count += __builtin_popcount(static_cast<std::uint32_t>(a[w] & b[w]));
  return count;
}
#endif

}  // namespace

int CountCommonPlain(const std::int32_t* a, const std::int32_t* b, int words) {
  int count = 0;
  for (int w = 0; w < words; ++w) count += BitCount(static_cast<std::uint32_t>(a[w] & b[w]));
  return count;
}

int CountCommon(const std::int32_t* a, const std::int32_t* b, int words) {
#ifdef VELMORA_X86_KERNELS
  if (HasPopcnt()) return CountCommonPopcnt(a, b, words);
#endif
  return CountCommonPlain(a, b, words);
}

}  // namespace velmora
