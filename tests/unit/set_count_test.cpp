/*
 * Compares two versions of a count of the bits common to two sets, CountCommonAhead and
 * CountCommonAheadPlain, with a simple word-by-word reference. Random words make up the sets, and
 * a third set may narrow the result further. Both versions must agree with the reference on the
 * common bits, the counts and the returned total.
 */
#include "convolve/set_count.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <vector>

namespace velmora {
namespace {

// Sets of every length around the 64-bit step, with and without the meetable sequences: each
// word's bits in all three, and their count from each word on.
TEST(CountCommon, CountsTheBitsInBothSetsFromEachWordOn) {
  std::mt19937 rng(5);
  for (int words : {0, 1, 2, 3, 34, 35, 3125}) {
    for (const bool withMeetable : {false, true}) {
      const auto n = static_cast<std::size_t>(words);
      std::vector<std::int32_t> a(n);
      std::vector<std::int32_t> b(n);
      std::vector<std::uint32_t> meetable(n);
      std::vector<std::uint32_t> wantBits(n);
      std::vector<int> wantAfter(n + 1, 0);
      for (std::size_t w = 0; w < n; ++w) {
        a[w] = static_cast<std::int32_t>(rng());
        b[w] = static_cast<std::int32_t>(rng());
        meetable[w] = static_cast<std::uint32_t>(rng());
        wantBits[w] = static_cast<std::uint32_t>(a[w] & b[w]) & (withMeetable ? meetable[w] : ~0u);
      }
      // Adding from the back makes each entry count its own word and those after it: words with 3,
      // 0 and 5 common bits give 8, 5, 5 and a closing 0.
      for (std::size_t w = n; w-- > 0;) {
        wantAfter[w] = wantAfter[w + 1] + static_cast<int>(std::bitset<32>(wantBits[w]).count());
      }
      SCOPED_TRACE(testing::Message() << words << " words, meetable " << withMeetable);
      const std::uint32_t* m = withMeetable ? meetable.data() : nullptr;
      for (const auto count : {&CountCommonAhead, &CountCommonAheadPlain}) {
        // The fill values make an entry that is never written show up, including the closing zero
        // at after[n], which is due even for empty sets.
        std::vector<std::uint32_t> bits(n, 7);
        std::vector<int> after(n + 1, -1);
        EXPECT_EQ(count(a.data(), b.data(), m, words, bits.data(), after.data()), wantAfter[0]);
        EXPECT_EQ(bits, wantBits);
        EXPECT_EQ(after, wantAfter);
      }
    }
  }
}

}  // namespace
}  // namespace velmora
