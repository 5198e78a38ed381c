#include "convolve/set_count.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <vector>

namespace velmora {
namespace {

// Sets of every length around the 64-bit step, the last word odd or even.
TEST(CountCommon, CountsTheBitsInBothSetsOfAnyLength) {
  std::mt19937 rng(5);
  for (int words : {0, 1, 2, 3, 34, 35, 3125}) {
    std::vector<std::int32_t> a(static_cast<std::size_t>(words));
    std::vector<std::int32_t> b(static_cast<std::size_t>(words));
    int want = 0;
    for (int w = 0; w < words; ++w) {
      a[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(rng());
      b[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(rng());
      want += static_cast<int>(
          std::bitset<32>(static_cast<std::uint32_t>(a[static_cast<std::size_t>(w)] &
                                                     b[static_cast<std::size_t>(w)]))
              .count());
    }
    SCOPED_TRACE(testing::Message() << words << " words");
    EXPECT_EQ(CountCommon(a.data(), b.data(), words), want);
    EXPECT_EQ(CountCommonPlain(a.data(), b.data(), words), want);
  }
}

}  // namespace
}  // namespace velmora
