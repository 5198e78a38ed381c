#include "convolve/count_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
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

// Both copies of the pair search must find the pairs a plain count finds: one and two words,
// whose bitmaps a vector step takes eight or four at a time, word counts around the eight a
// step takes otherwise (so the masked tail is full, partial or absent), b bitmaps that
// run past a tile, and the least at a pair's count and one above. Every fourth bitmap holds
// bits in its last word alone, so that a tail read wrong changes whole counts. Pairs given in a
// list are judged the same.
TEST(CountKernels, PairsSharingFindsThePairsAPlainCountFinds) {
  std::mt19937_64 rng(11);
  for (const std::size_t words : {1u, 2u, 7u, 8u, 9u, 12u, 16u, 17u, 64u, 2049u}) {
    SCOPED_TRACE(testing::Message() << words << " words");
    constexpr std::size_t kCountA = 6;
    // Tiles hold 2048 words of b bitmaps, at least one bitmap.
    const std::size_t countB = std::max<std::size_t>(1, 2048 / words) + 3;
    const auto bitmaps = [&](std::size_t count) {
      std::vector<std::uint64_t> m(count * words);
      for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t w = k % 4 == 3 ? words - 1 : 0; w < words; ++w) {
          m[k * words + w] = rng() & rng();
        }
      }
      return m;
    };
    const std::vector<std::uint64_t> a = bitmaps(kCountA);
    const std::vector<std::uint64_t> b = bitmaps(countB);
    const auto common = [&](std::size_t i, std::size_t j) {
      int n = 0;
      for (std::size_t w = 0; w < words; ++w)
        n += std::popcount(a[i * words + w] & b[j * words + w]);
      return n;
    };
    // At the margins of a pair of full bitmaps, and of a pair that hold their last words alone.
    const int full = common(1, countB - 1);
    const int tail = common(3, 3);
    for (const int least : {full, full + 1, tail, tail + 1}) {
      SCOPED_TRACE(testing::Message() << "least " << least);
      std::vector<std::uint64_t> want;
      for (std::size_t i = 0; i < kCountA; ++i) {
        for (std::size_t j = 0; j < countB; ++j) {
          if (common(i, j) >= least) want.push_back(std::uint64_t{i} << 32 | j);
        }
      }
      for (auto* pairs : {PairsSharing, PairsSharingScalar}) {
        // What `found` held before stays ahead of what is added.
        std::vector<std::uint64_t> found = {~std::uint64_t{0}};
        pairs(a.data(), kCountA, b.data(), countB, words, least, found);
        ASSERT_EQ(found.front(), ~std::uint64_t{0});
        std::sort(found.begin() + 1, found.end());
        EXPECT_EQ(std::vector<std::uint64_t>(found.begin() + 1, found.end()), want);
      }
      // Some pairs listed, out of order: those of them that pass, in the list's order.
      std::vector<std::uint64_t> listed;
      std::vector<std::uint64_t> wantListed;
      for (std::size_t j = countB; j-- > 0;) {
        for (std::size_t i = j % 3; i < kCountA; i += 3) {
          listed.push_back(std::uint64_t{i} << 32 | j);
          if (common(i, j) >= least) wantListed.push_back(listed.back());
        }
      }
      for (auto* pairs : {ListedPairsSharing, ListedPairsSharingScalar}) {
        std::vector<std::uint64_t> found;
        pairs(a.data(), b.data(), words, least, listed, found);
        EXPECT_EQ(found, wantListed);
      }
    }
  }
}

// The words in use and the marks before each, for ranges about the eight words a vector step
// takes, from a count that does not start at 0.
TEST(CountKernels, CountPlacesCountsTheMarksBeforeEachWord) {
  std::mt19937_64 rng(9);
  std::vector<std::uint64_t> marks(64);
  for (std::size_t w = 0; w < marks.size(); ++w) {
    marks[w] = w % 3 == 1 ? 0 : rng() & rng();
  }
  const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{0, 0}, {1, 1},  {3, 10},
                                                            {0, 7}, {5, 21}, {0, 55}};
  for (const auto& [from, to] : ranges) {
    SCOPED_TRACE(testing::Message() << "words " << from << " to " << to);
    std::vector<std::uint32_t> wantBefore(marks.size() + 8, 7777);
    std::vector<std::uint32_t> wantUsed;
    std::uint32_t wantPlaces = 100;
    for (std::uint32_t w = from; w <= to; ++w) {
      wantBefore[w] = wantPlaces;
      wantPlaces += static_cast<std::uint32_t>(std::popcount(marks[w]));
      if (marks[w] != 0) wantUsed.push_back(w);
    }
    for (auto* count : {CountPlaces, CountPlacesScalar}) {
      std::vector<std::uint32_t> before(marks.size() + 8, 7777);
      std::vector<std::uint32_t> used(to - from + 17);
      std::uint32_t places = 100;
      used.resize(count(marks.data(), from, to, before.data(), used.data(), places));
      EXPECT_EQ(used, wantUsed);
      EXPECT_EQ(places, wantPlaces);
      for (std::uint32_t w = from; w <= to; ++w) {
        EXPECT_EQ(before[w], wantBefore[w]) << w;
      }
    }
  }
}

// A row's places are the ranks of its cells among the marked ones, and its bitmap holds them.
// Rows of lengths about the sixteen cells a vector step takes, shifted cells, marked words
// apart from unmarked ones (whose counts are left wrong, as they may be), and a trailing
// row's cells before, among and past the marked ones.
TEST(CountKernels, PlacesAreTheRanksOfTheMarkedCells) {
  std::mt19937 rng(5);
  constexpr std::uint32_t kCells = 64 * 40;
  std::vector<std::uint64_t> marks(kCells / 64);
  for (std::size_t w = 8; w < 32; ++w) {
    marks[w] = w % 3 == 0 ? 0 : (rng() | std::uint64_t{rng()} << 32);
  }
  std::vector<std::uint32_t> before(marks.size(), 0xdead);
  std::vector<std::uint32_t> rank(kCells, 0);
  std::uint32_t places = 0;
  for (std::uint32_t c = 0; c < kCells; ++c) {
    if (c % 64 == 0 && marks[c / 64] != 0) before[c / 64] = places;
    rank[c] = places;
    places += (marks[c / 64] >> (c % 64)) & 1;
  }
  const auto marked = [&](std::uint32_t c) { return (marks[c / 64] >> (c % 64) & 1) != 0; };
  for (const std::size_t n : {1u, 15u, 16u, 17u, 33u, 200u}) {
    for (const bool onlyMarked : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << " cells, only marked " << onlyMarked);
      const std::int32_t shift = onlyMarked ? 5 : 0;
      // Leading rows' cells are all marked; trailing ones' anywhere.
      std::vector<std::int32_t> offsets;
      while (offsets.size() < n) {
        const auto c = static_cast<std::uint32_t>(rng() % (kCells - shift));
        if (onlyMarked || marked(c)) offsets.push_back(static_cast<std::int32_t>(c));
      }
      std::sort(offsets.begin(), offsets.end());
      offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
      std::vector<std::uint32_t> want;
      for (const std::int32_t o : offsets) {
        const auto c = static_cast<std::uint32_t>(o + shift);
        if (marked(c)) want.push_back(rank[c]);
      }
      if (n > 16) {
        ASSERT_FALSE(want.empty());
      }
      for (auto* placesOf : {PlacesOf, PlacesOfScalar}) {
        std::vector<std::uint32_t> out(offsets.size() + 16);
        out.resize(placesOf(offsets.data(), offsets.size(), shift, marks.data(), before.data(),
                            onlyMarked, out.data()));
        EXPECT_EQ(out, want);
      }
      const std::size_t words = (places + 63) / 64;
      std::vector<std::uint64_t> wantRow(words, 0);
      for (const std::uint32_t p : want) wantRow[p / 64] |= std::uint64_t{1} << (p % 64);
      std::vector<std::uint8_t> bytes(words * 64, 0);
      std::vector<std::uint64_t> row(words, 0);
      SetPlaces(want.data(), want.size(), words, bytes.data(), row.data());
      EXPECT_EQ(row, wantRow);
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0),
                static_cast<std::ptrdiff_t>(bytes.size()));
      std::fill(row.begin(), row.end(), 0);
      SetPlacesScalar(want.data(), want.size(), row.data());
      EXPECT_EQ(row, wantRow);
    }
  }
}

// The sequences of the bits two bitmaps share, against a count of their places' sequences:
// sequences of one place, of a few and of hundreds (across words), shared bits sparse and dense,
// and words where no place is held or none begins a sequence.
TEST(CountKernels, SequencesHeldCountsTheSequencesOfTheSharedPlaces) {
  std::mt19937_64 rng(3);
  for (const std::size_t words : {1u, 2u, 5u, 40u}) {
    for (const unsigned longest : {1u, 3u, 300u}) {
      for (const unsigned density : {2u, 30u}) {
        SCOPED_TRACE(testing::Message() << words << " words, sequences up to " << longest
                                        << " places, 1 in " << density << " shared");
        const std::size_t places = words * 64 - rng() % 64;
        std::vector<std::int32_t> sequenceOf(places);
        std::vector<std::uint64_t> starts(words, 0);
        std::int32_t seq = 0;
        for (std::size_t p = 0; p < places;) {
          starts[p / 64] |= std::uint64_t{1} << (p % 64);
          for (std::size_t n = 1 + rng() % longest; n > 0 && p < places; --n) sequenceOf[p++] = seq;
          seq += 1 + static_cast<std::int32_t>(rng() % 2);
        }
        std::vector<std::uint64_t> a(words, 0);
        std::vector<std::uint64_t> b(words, 0);
        std::set<std::int32_t> want;
        for (std::size_t p = 0; p < places; ++p) {
          const bool inA = rng() % density == 0 || rng() % 2 == 0;
          const bool inB = rng() % density == 0;
          if (inA) a[p / 64] |= std::uint64_t{1} << (p % 64);
          if (inB) b[p / 64] |= std::uint64_t{1} << (p % 64);
          if (inA && inB) want.insert(sequenceOf[p]);
        }
        for (auto* held : {SequencesHeld, SequencesHeldScalar}) {
          EXPECT_EQ(held(a.data(), b.data(), starts.data(), words), static_cast<int>(want.size()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora
