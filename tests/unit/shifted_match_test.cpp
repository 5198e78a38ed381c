#include "convolve/shifted_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace velmora {
namespace {

std::vector<std::int32_t> Ascending(std::mt19937& rng, int count, int span) {
  std::set<std::int32_t> values;
  std::uniform_int_distribution<std::int32_t> at(0, span);
  while (static_cast<int>(values.size()) < count) values.insert(at(rng));
  return {values.begin(), values.end()};
}

std::vector<std::int32_t> Oracle(const std::vector<std::int32_t>& a,
                                 const std::vector<std::int32_t>& b, std::int32_t shift) {
  std::vector<std::int32_t> out;
  for (std::int32_t x : a) {
    if (std::binary_search(b.begin(), b.end(), x + shift)) out.push_back(x);
  }
  return out;
}

// The walk in stretches of `stretch` offsets of a, as a merge takes it.
std::vector<std::int32_t> Walk(int (*match)(ShiftedWalk&, std::int32_t, std::int32_t*),
                               const std::vector<std::int32_t>& a,
                               const std::vector<std::int32_t>& b, std::int32_t shift,
                               std::int32_t stretch) {
  std::vector<std::int32_t> out(a.size() + 8, -1);
  ShiftedWalk walk{a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                   static_cast<std::int32_t>(b.size()), shift};
  int count = 0;
  while (walk.i < walk.aCount && walk.j < walk.bCount) {
    count += match(walk, std::min(walk.aCount, walk.i + stretch), out.data() + count);
  }
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// Runs of every length around the vector widths (eight and sixteen), dense and sparse, shifted
// both ways; the vector walk and the plain one find what a lookup of each offset finds.
TEST(MatchShifted, FindsEveryShiftedOffsetOfOneRunInTheOther) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int aCount = static_cast<int>(rng() % 72);
    const int bCount = static_cast<int>(rng() % 72);
    const int span = trial % 3 == 0 ? 90 : trial % 3 == 1 ? 400 : 100000;
    const std::vector<std::int32_t> a = Ascending(rng, aCount, span);
    const std::vector<std::int32_t> b = Ascending(rng, bCount, span);
    const auto shift = static_cast<std::int32_t>(rng() % 21) - 5;
    const std::int32_t stretch = trial % 2 == 0 ? 8 : 64;
    const std::vector<std::int32_t> want = Oracle(a, b, shift);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    EXPECT_EQ(Walk(MatchShifted, a, b, shift, stretch), want);
    EXPECT_EQ(Walk(MatchShiftedScalar, a, b, shift, stretch), want);
  }
}

// Long runs where most offsets have a partner, as in a family of similar sequences.
TEST(MatchShifted, FindsThePartnersOfLongNearlyEqualRuns) {
  std::mt19937 rng(11);
  std::vector<std::int32_t> a;
  std::vector<std::int32_t> b;
  for (std::int32_t x = 0; x < 200000; x += 1 + static_cast<std::int32_t>(rng() % 300)) {
    if (rng() % 8 != 0) a.push_back(x);
    if (rng() % 8 != 0) b.push_back(x + 3);
  }
  const std::vector<std::int32_t> want = Oracle(a, b, 3);
  ASSERT_GT(want.size(), a.size() / 2);
  EXPECT_EQ(Walk(MatchShifted, a, b, 3, 64), want);
}

// Every count up to 32, blocks of one position and of many: the vector and the plain test both
// mark what a lookup of each moved offset's block finds.
TEST(MarkedMask, MarksTheOffsetsWhoseMovedBlockTheMapHolds) {
  std::mt19937 rng(3);
  for (int blockShift : {0, 3, 7}) {
    std::vector<std::uint64_t> map(64);
    for (std::uint64_t& w : map)
      w = (std::uint64_t{rng()} << 32 | rng()) & (std::uint64_t{rng()} << 32 | rng());
    const auto positions = static_cast<std::int32_t>((map.size() * 64) << blockShift);
    for (int count = 0; count <= 32; ++count) {
      std::vector<std::int32_t> offsets(static_cast<std::size_t>(count));
      const auto shift = static_cast<std::int32_t>(rng() % 9);
      std::uint32_t want = 0;
      for (int k = 0; k < count; ++k) {
        const auto o =
            static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(positions - shift));
        offsets[static_cast<std::size_t>(k)] = o;
        const auto block = static_cast<std::uint32_t>(o + shift) >> blockShift;
        if ((map[block / 64] >> (block % 64)) & 1) want |= std::uint32_t{1} << k;
      }
      SCOPED_TRACE(testing::Message()
                   << "blocks of 2^" << blockShift << ", " << count << " offsets");
      EXPECT_EQ(MarkedMask(offsets.data(), count, shift, blockShift, map.data()), want);
      EXPECT_EQ(MarkedMaskScalar(offsets.data(), count, shift, blockShift, map.data()), want);
    }
  }
}

}  // namespace
}  // namespace velmora
