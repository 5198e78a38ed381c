#include "convolve/count_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace velmora {
namespace {

// Random counts, mostly small; now and then a full block, so that some pairs hold 255 in both.
std::vector<std::uint8_t> Counts(std::mt19937& rng, std::size_t bytes, int fullEvery) {
  std::vector<std::uint8_t> c(bytes);
  for (std::uint8_t& x : c) {
    const unsigned r = rng();
    x = static_cast<std::uint8_t>(r % 7 == 0 ? r % 5 : 0);
    if (fullEvery > 0 && r % static_cast<unsigned>(fullEvery) == 1) x = 255;
  }
  return c;
}

// Both copies of each step must find what a plain reading of the counts finds, at the margin
// of each sum and past it.
TEST(CountKernels, BoundTheSharedOccurrencesAsThePlainSumsDo) {
  std::mt19937 rng(7);
  for (const std::size_t bytes : {32u, 64u, 256u}) {
    for (const int fullEvery : {0, 40, 400}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, full every " << fullEvery);
      constexpr int kCandidates = 64;
      const std::vector<std::uint8_t> focus = Counts(rng, bytes, fullEvery);
      std::vector<std::uint8_t> table;
      std::vector<int> sums;
      std::vector<bool> saturated;
      for (int k = 0; k < kCandidates; ++k) {
        const std::vector<std::uint8_t> c = Counts(rng, bytes, fullEvery);
        table.insert(table.end(), c.begin(), c.end());
        int sum = 0;
        bool full = false;
        for (std::size_t i = 0; i < bytes; ++i) {
          const int m = std::min(focus[i], c[i]);
          sum += m;
          full = full || m == 255;
        }
        sums.push_back(sum);
        saturated.push_back(full);

        std::vector<std::int32_t> want(bytes / kBlocksPerGroup);
        for (std::size_t i = 0; i < bytes; ++i)
          want[i / kBlocksPerGroup] += std::min(focus[i], c[i]);
        for (auto* shared : {SharedPerGroup, SharedPerGroupScalar}) {
          std::vector<std::int32_t> got(want.size(), -1);
          ASSERT_EQ(shared(focus.data(), c.data(), bytes, got.data()), !full) << k;
          if (!full) {
            ASSERT_EQ(got, want) << k;
          }
        }
      }
      for (int k = 0; k < kCandidates; ++k) {
        for (const int minSupport :
             {sums[static_cast<std::size_t>(k)], sums[static_cast<std::size_t>(k)] + 1}) {
          std::uint64_t want = 0;
          for (int j = 0; j < kCandidates; ++j) {
            const auto jj = static_cast<std::size_t>(j);
            if (saturated[jj] || sums[jj] >= minSupport) want |= std::uint64_t{1} << j;
          }
          // The odd candidates, and the table's second half, as a walk asks for them.
          const std::uint64_t among = 0xAAAAAAAAAAAAAAAAull;
          EXPECT_EQ(CountsReaching(focus.data(), table.data(), bytes, 0, among, minSupport),
                    want & among);
          EXPECT_EQ(CountsReachingScalar(focus.data(), table.data(), bytes, 0, among, minSupport),
                    want & among);
          EXPECT_EQ(
              CountsReaching(focus.data(), table.data(), bytes, 32, 0xFFFFFFFFull, minSupport),
              want >> 32);
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora
