#include "scan/pair_bound.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_store.h"

namespace velmora {
namespace {

// Random texts (short sequences, so that many stretches run past an end), a seed's
// occurrences, ranges of positions and supports: an extension grows exactly where a look at
// every occurrence finds some later symbol with it often enough.
TEST(PairBound, KeepsTheExtensionsWithAPairOftenEnough) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string alphabet = trial % 2 == 0 ? "ACGT" : "ACDEFGHIKLMNPQRSTVWY";
    std::vector<std::string> texts(1 + rng() % 20);
    for (std::string& t : texts) {
      t.resize(1 + rng() % 30);
      // Skewed, so that some pairs are common and others rare.
      for (char& c : t) c = alphabet[rng() % (1 + rng() % alphabet.size())];
    }
    const SequenceStore store = test::StoreOf(texts);
    const char seed = alphabet[rng() % 3];
    std::vector<std::int32_t> offset;
    std::vector<std::int32_t> seq;
    for (int s = 0; s < store.numSequences; ++s) {
      for (std::int32_t o = store.seqStartIndex[s]; o < store.SequenceEnd(s); ++o) {
        if (store.CharIn(o, s, 0) == seed) {
          offset.push_back(o);
          seq.push_back(s);
        }
      }
    }
    const int first = 1 + static_cast<int>(rng() % 3);
    const int last = first + static_cast<int>(rng() % 4);
    const int lastNext = last + 1 + static_cast<int>(rng() % 2);
    const auto least = static_cast<std::int32_t>(1 + rng() % 6);
    const std::vector<std::uint8_t> symbols(alphabet.begin(), alphabet.end());
    PairBound bound(symbols);
    ASSERT_TRUE(bound.Find(store, offset.data(), seq.data(),
                           static_cast<std::int32_t>(offset.size()), first, last, lastNext, least));
    const auto charAt = [&](std::size_t k, int i) { return store.CharAt(offset[k], i); };
    for (int i = first; i <= last; ++i) {
      bool any = false;
      for (const char t : alphabet) {
        bool grows = false;
        for (int j = i + 1; j <= lastNext && !grows; ++j) {
          for (const char c : alphabet) {
            std::int32_t together = 0;
            for (std::size_t k = 0; k < offset.size(); ++k) {
              together += charAt(k, i) == t && charAt(k, j) == c ? 1 : 0;
            }
            grows = grows || together >= least;
          }
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << " position " << i << " " << t);
        EXPECT_EQ(bound.Grows(i, static_cast<std::uint8_t>(t)), grows);
        any = any || grows;
      }
      EXPECT_EQ(bound.AnyGrows(i), any);
      // A byte that takes no part grows nowhere.
      EXPECT_FALSE(bound.Grows(i, 'Z'));
    }
  }
}

// Where the counts would cost more than they spare, nothing is found.
TEST(PairBound, GivesUpWhereItWouldCostTooMuch) {
  const SequenceStore store = test::StoreOf({"ACGTACGTACGTACGTACGTACGT"});
  const std::vector<std::int32_t> offset{0, 4};
  const std::vector<std::int32_t> seq{0, 0};
  const std::vector<std::uint8_t> dna{'A', 'C', 'G', 'T'};
  EXPECT_FALSE(PairBound(dna).Find(store, offset.data(), seq.data(), 2, 1, 15, 16, 1));
  std::vector<std::uint8_t> many;
  for (int c = 'A'; c < 'A' + PairBound::kMostSymbols + 1; ++c) many.push_back(c);
  EXPECT_FALSE(PairBound(many).Find(store, offset.data(), seq.data(), 2, 1, 2, 3, 1));
  EXPECT_TRUE(PairBound(dna).Find(store, offset.data(), seq.data(), 2, 1, 2, 3, 1));
}

}  // namespace
}  // namespace velmora
