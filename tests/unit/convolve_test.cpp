#include "convolve/convolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/diagnosis.h"
#include "base/flags.h"
#include "input/sequence_store.h"
#include "pattern/offset_stack.h"
#include "test_store.h"
#include "test_symbols.h"

namespace velmora {
namespace {

constexpr int kSequences = 70;
constexpr int kLength = 66;  // "ACG" 22 times

SequenceStore Store() {
  std::string acg;
  for (int i = 0; i < kLength / 3; ++i) acg += "ACG";
  return test::StoreOf(std::vector<std::string>(kSequences, acg));
}

// A pattern with occurrences at `first` + 3 i of each of `seqs` (with `onceEach`, at `first`
// alone), and its sequence set.
struct Held {
  std::vector<velm::CHAR> symbols;
  std::vector<std::int32_t> run;  // the offsets, then the set
  Pattern pattern;

  Held(const SequenceStore& store, const char* text, const std::set<int>& seqs,
       int (*first)(int seq), int words, bool onceEach = false)
      : symbols(test::Symbols(text)), pattern(symbols.data()) {
    for (const int s : seqs) {
      for (int at = first(s); at < kLength - 1; at += onceEach ? kLength : 3) {
        run.push_back(store.seqStartIndex[s] + at);
      }
    }
    const auto count = static_cast<std::int32_t>(run.size());
    run.resize(run.size() + static_cast<std::size_t>(words), 0);
    for (const int s : seqs) run[static_cast<std::size_t>(count + s / 32)] |= 1 << (s % 32);
    pattern.offsets = run.data();
    pattern.offsetCount = count;
    pattern.offsetRoom = static_cast<std::int32_t>(run.size());
    pattern.seqSet = run.data() + count;
    pattern.seqCount = static_cast<int>(seqs.size());
  }
  ~Held() { pattern.offsets = pattern.seqSet = nullptr; }
};

// A convolver over Store() with `flags`, and what it needs.
struct Merging {
  explicit Merging(const RunFlags& runFlags) : flags(runFlags) {}

  SequenceStore store = Store();
  RunFlags flags;
  DiagnosisLog diagnosis;
  OffsetStack stack;
  Convolver convolver{flags, diagnosis, store, stack};
};

RunFlags BySequences() {
  RunFlags flags;
  flags.bySequences = true;
  return flags;
}

// The sequences a pattern's set holds.
std::set<int> SetOf(const Pattern& p, int words) {
  std::set<int> in;
  for (int s = 0; s < words * 32; ++s) {
    if ((p.seqSet[s / 32] >> (s % 32)) & 1) in.insert(s);
  }
  return in;
}

// Each merge's set must hold the sequences of its own matches and no other, after merges that
// found other sequences, and a pair given up must leave nothing behind for the next.
TEST(ConvolveTest, AMergesSetHoldsTheSequencesOfItsMatchesAlone) {
  Merging m(BySequences());
  const int words = SeqSetWords(true, kSequences, 1);
  ASSERT_GT(words, 1);
  // "AC" starts at each A, "CG" at each C (place 1, 4, ...) or, in some sequences, where it
  // meets no "AC" (place 2, 5, ...).
  const auto atA = [](int) { return 0; };
  const auto atC = [](int) { return 1; };
  const auto atCBelow20 = [](int s) { return s < 20 ? 1 : 2; };
  struct Case {
    std::set<int> left, right;
    int (*rightFirst)(int);
    int minSupport;
    std::set<int> combined;  // empty: refused
  };
  std::set<int> all;
  std::set<int> even;
  for (int s = 0; s < kSequences; ++s) {
    all.insert(s);
    if (s % 2 == 0) even.insert(s);
  }
  const Case cases[] = {
      {all, all, atC, 1, all},
      {even, {1, 2, 3, 4, 33, 34, 64, 69}, atC, 1, {2, 4, 34, 64}},
      // Given up on the way, once the sequences found and those left cannot reach the support.
      {all, all, atCBelow20, 60, {}},
      {{5, 40, 69}, all, atC, 1, {5, 40, 69}},
      {all, all, atCBelow20, 20, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                  10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {{31, 32, 63, 64}, {32, 63}, atC, 2, {32, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left.size() << " right " << c.right.size()
                                    << " support " << c.minSupport);
    Held left(m.store, "AC", c.left, atA, words);
    Held right(m.store, "CG", c.right, c.rightFirst, words);
    const Pattern* r = m.convolver.Convolve(right.pattern, left.pattern, 1, c.minSupport);
    if (c.combined.empty()) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->seqCount, static_cast<int>(c.combined.size()));
    EXPECT_EQ(r->offsetCount, static_cast<int>(c.combined.size()) * (kLength / 3));
    ASSERT_NE(r->seqSet, nullptr);
    EXPECT_EQ(SetOf(*r, words), c.combined);
  }
}

// Where one of the patterns occurs once a sequence, so does each combination: its support is
// its number of matches, and its set may hold more than its matches' sequences (a superset,
// which every reader of sets takes it for), but none that either pattern lacks.
TEST(ConvolveTest, AMergeOfAPatternOnceASequenceCountsEachMatchAsASequence) {
  Merging m(BySequences());
  const int words = SeqSetWords(true, kSequences, 1);
  std::set<int> all;
  std::set<int> odd;
  for (int s = 0; s < kSequences; ++s) {
    all.insert(s);
    if (s % 2 == 1) odd.insert(s);
  }
  // "AC" once a sequence, at its start; "CG" at every C, or in even sequences only where it
  // meets no "AC".
  const auto atA = [](int) { return 0; };
  const auto atC = [](int) { return 1; };
  const auto atCInOdd = [](int s) { return s % 2 == 1 ? 1 : 2; };
  struct Case {
    std::set<int> left, right;
    int (*rightFirst)(int);
    int minSupport;
    std::set<int> matched;  // empty: refused
  };
  const Case cases[] = {
      {all, odd, atC, 35, odd},
      {all, all, atCInOdd, 35, odd},
      {all, all, atCInOdd, 36, {}},
      {{3, 4, 5, 40}, {4, 5, 6, 40, 41}, atC, 3, {4, 5, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left.size() << " right " << c.right.size()
                                    << " support " << c.minSupport);
    Held left(m.store, "AC", c.left, atA, words, true);
    ASSERT_EQ(left.pattern.seqCount, left.pattern.offsetCount);
    Held right(m.store, "CG", c.right, c.rightFirst, words);
    const Pattern* r = m.convolver.Convolve(right.pattern, left.pattern, 1, c.minSupport);
    if (c.matched.empty()) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->seqCount, static_cast<int>(c.matched.size()));
    EXPECT_EQ(r->offsetCount, static_cast<int>(c.matched.size()));
    ASSERT_NE(r->seqSet, nullptr);
    const std::set<int> inSet = SetOf(*r, words);
    std::set<int> inBoth;
    std::set_intersection(c.left.begin(), c.left.end(), c.right.begin(), c.right.end(),
                          std::inserter(inBoth, inBoth.end()));
    EXPECT_TRUE(std::includes(inSet.begin(), inSet.end(), c.matched.begin(), c.matched.end()));
    EXPECT_TRUE(std::includes(inBoth.begin(), inBoth.end(), inSet.begin(), inSet.end()));
  }
}

// A combination's classes are counted from its two patterns' counts, the right one's key once:
// they must be what a count of its own symbols gives.
TEST(ConvolveTest, ACombinationCountsItsClassesAsItsSymbolsHoldThem) {
  RunFlags flags;
  flags.bracketMode = true;
  flags.maxBracNum = 9;
  Merging m(flags);
  constexpr int kConvolutionLen = 2;
  std::set<int> all;
  for (int s = 0; s < kSequences; ++s) all.insert(s);
  struct Case {
    const char* left;
    const char* right;
    int keyLen;
    int (*rightFirst)(int);  // where the right pattern occurs, the left one at each A
  };
  const Case cases[] = {
      {"A1.0", "1.0A", 3, [](int) { return 1; }},
      {"12", "12.3", 2, [](int) { return 0; }},
      {"A.B0", "B0..1", 2, [](int) { return 2; }},
      {"AC", "CG", 1, [](int) { return 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " + " << c.right);
    Held left(
        m.store, c.left, all, [](int) { return 0; }, 0);
    Held right(m.store, c.right, all, c.rightFirst, 0);
    CountBrackets(left.pattern, kConvolutionLen);
    CountBrackets(right.pattern, kConvolutionLen);
    const Pattern* r = m.convolver.Convolve(right.pattern, left.pattern, c.keyLen, 1);
    ASSERT_NE(r, nullptr);
    Pattern counted(r->symbols());
    CountBrackets(counted, kConvolutionLen);
    EXPECT_EQ(r->bracketCount, counted.bracketCount);
    EXPECT_EQ(r->prefixBrackets, counted.prefixBrackets);
  }
}

}  // namespace
}  // namespace velmora
