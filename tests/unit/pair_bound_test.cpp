#include "scan/pair_bound.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_store.h"
#include "velm/symbol.h"

namespace velmora {
namespace {

// Random texts (short sequences, so that many stretches run past an end), classes or none, a
// seed's occurrences, ranges of positions and supports: an extension, by a character or a
// class, grows exactly where a look at every occurrence finds some later character or class
// with it often enough, and where one more is asked for, one after that found often enough
// with both.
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
    // Symbols: the characters, then the classes, each a set of characters.
    std::vector<std::string> symbols;
    for (const char c : alphabet) symbols.emplace_back(1, c);
    std::vector<std::vector<std::int16_t>> classesOf(trial % 4 < 2 ? alphabet.size() : 0);
    for (std::size_t k = 0, classes = classesOf.empty() ? 0 : rng() % 4; k < classes; ++k) {
      std::string members;
      for (std::size_t m = 0, size = 2 + rng() % 3; m < size; ++m) {
        const std::size_t c = rng() % alphabet.size();
        if (members.find(alphabet[c]) != std::string::npos) continue;
        members += alphabet[c];
        classesOf[c].push_back(static_cast<std::int16_t>(velm::kFirstClass + k));
      }
      symbols.push_back(members);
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
    // Half the time a symbol after the next is asked for too.
    const int lastAfter = rng() % 2 == 0 ? 0 : lastNext + 1 + static_cast<int>(rng() % 2);
    const auto least = static_cast<std::int32_t>(1 + rng() % 6);
    const std::vector<std::uint8_t> characters(alphabet.begin(), alphabet.end());
    PairBound bound(characters, classesOf);
    ASSERT_TRUE(bound.Find(store, offset.data(), seq.data(),
                           static_cast<std::int32_t>(offset.size()), first, last, lastNext,
                           lastAfter, least));
    // Whether the occurrence k has a character of `symbol` i places on.
    const auto holds = [&](std::size_t k, int i, const std::string& symbol) {
      const int c = store.CharAt(offset[k], i);
      return c > 0 && symbol.find(static_cast<char>(c)) != std::string::npos;
    };
    // Whether `a` at i and `b` at j are found together often enough.
    const auto often = [&](int i, const std::string& a, int j, const std::string& b) {
      std::int32_t together = 0;
      for (std::size_t k = 0; k < offset.size(); ++k) {
        together += holds(k, i, a) && holds(k, j, b) ? 1 : 0;
      }
      return together >= least;
    };
    for (int i = first; i <= last; ++i) {
      bool any = false;
      for (std::size_t t = 0; t < symbols.size(); ++t) {
        bool grows = false;
        for (int j = i + 1; j <= lastNext; ++j) {
          for (const std::string& c : symbols) {
            if (!often(i, symbols[t], j, c)) continue;
            bool after = lastAfter == 0;
            for (int m = j + 1; m <= lastAfter; ++m) {
              for (const std::string& d : symbols) {
                after = after || (often(i, symbols[t], m, d) && often(j, c, m, d));
              }
            }
            grows = grows || after;
          }
        }
        const int symbol = t < alphabet.size()
                               ? static_cast<int>(static_cast<unsigned char>(alphabet[t]))
                               : velm::kFirstClass + static_cast<int>(t - alphabet.size());
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << " position " << i << " symbol " << symbols[t]);
        EXPECT_EQ(bound.Grows(i, symbol), grows);
        any = any || grows;
      }
      EXPECT_EQ(bound.AnyGrows(i), any);
      // A byte that takes no part grows nowhere.
      EXPECT_FALSE(bound.Grows(i, 'Z'));
    }
  }
}

// Where the counts would cost more than they spare, nothing is found: too many positions, or
// too many characters.
TEST(PairBound, GivesUpWhereItWouldCostTooMuch) {
  const SequenceStore store = test::StoreOf({"ACGTACGTACGTACGTACGTACGT"});
  const std::vector<std::int32_t> offset{0, 4};
  const std::vector<std::int32_t> seq{0, 0};
  const std::vector<std::uint8_t> dna{'A', 'C', 'G', 'T'};
  EXPECT_FALSE(PairBound(dna, {}).Find(store, offset.data(), seq.data(), 2, 1, 15, 16, 0, 1));
  std::vector<std::uint8_t> many;
  for (int c = 'A'; c <= 'z'; ++c) many.push_back(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(PairBound(many, {}).Find(store, offset.data(), seq.data(), 2, 1, 2, 3, 0, 1));
  EXPECT_TRUE(PairBound(dna, {}).Find(store, offset.data(), seq.data(), 2, 1, 2, 3, 0, 1));
  // Where a third symbol's pairs would be too many (66 among twelve positions), the pairs of
  // the first two alone bound.
  PairBound third(dna, {});
  PairBound two(dna, {});
  ASSERT_TRUE(third.Find(store, offset.data(), seq.data(), 2, 1, 1, 2, 12, 1));
  ASSERT_TRUE(two.Find(store, offset.data(), seq.data(), 2, 1, 1, 2, 0, 1));
  for (const std::uint8_t c : dna) EXPECT_EQ(third.Grows(1, c), two.Grows(1, c)) << c;
  EXPECT_TRUE(two.Grows(1, 'C'));
}

}  // namespace
}  // namespace velmora
