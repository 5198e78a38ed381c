#include "convolve/orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pattern/samples.h"
#include "test_symbols.h"

namespace velmora {
namespace {

using test::Symbols;

// The orderings count the patterns out by their packed shapes where shapes repeat, sort the
// packed shapes where most are distinct, and sort on the comparators where a pattern is too
// long to pack; every way the result must be the comparators' stable order. The rounds: many
// ties (few shapes, classes against characters); many patterns; one pattern too long to pack;
// many patterns on seven threads, whose parts number their shapes apart and tell the keys
// apart in shards; and shapes that are mostly distinct.
TEST(OrderingsTest, BothOrdersAreTheComparatorsStableOrder) {
  std::mt19937 rng(77);
  const char* was = std::getenv("VELMORA_THREADS");
  const std::string saved = was != nullptr ? was : "";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    setenv("VELMORA_THREADS", round == 3 ? "7" : "1", 1);
    const int longest = round == 2 ? 70 : 63;
    std::vector<std::string> texts;
    for (int i = 0; i < (round % 2 == 1 ? 70000 : 3000); ++i) {
      const bool isLong = round == 4 || rng() % 8 == 0;
      const int len = 1 + static_cast<int>(rng() % (isLong ? longest : 6));
      std::string t;
      for (int j = 0; j < len; ++j) t += "XY.01"[rng() % 5];
      texts.push_back(t);
    }
    if (round == 2) texts.push_back(std::string(70, 'X'));

    SampleSet samples;
    std::vector<Pattern*> found;  // in the scan's order
    for (const std::string& t : texts) {
      const std::vector<velm::CHAR> s = Symbols(t);
      auto* p = new Pattern(s.data());
      auto* node = new PatternNode(p);
      p->holder = node;
      samples.sampleList.InsertLast(node);
      found.push_back(p);
    }
    Directories directories;
    CreateDirectories(directories);
    BuildOrderings(samples, directories, 2);

    std::vector<Pattern*> want = found;
    std::stable_sort(want.begin(), want.end(), [](const Pattern* a, const Pattern* b) {
      return ComparePrefixWise(*a, *b) < 0;
    });
    std::vector<Pattern*> got;
    for (PatternNode* n = samples.sampleList.first; n != nullptr; n = n->next) {
      got.push_back(n->item);
    }
    EXPECT_EQ(got, want);

    // Suffix-wise, an entry files its patterns in that order.
    std::vector<Pattern*> suffixWise = found;
    std::stable_sort(suffixWise.begin(), suffixWise.end(), [](const Pattern* a, const Pattern* b) {
      return CompareSuffixWise(*a, *b) < 0;
    });
    std::map<const Pattern*, std::size_t> rank;
    for (std::size_t i = 0; i < suffixWise.size(); ++i) rank[suffixWise[i]] = i;
    std::set<const DirEntry*> seen;
    for (const Pattern* p : found) {
      for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(p->filedIn[side]->filed[static_cast<std::size_t>(p->filedAt[side])], p);
      }
      if (!seen.insert(p->filedIn[1]).second) continue;
      const std::vector<Pattern*>& filed = p->filedIn[1]->filed;
      for (std::size_t i = 1; i < filed.size(); ++i) {
        ASSERT_LT(rank[filed[i - 1]], rank[filed[i]]);
      }
    }
    // Each entry goes to the tree of its side, where its key finds it.
    FillTrees(directories);
    for (const Pattern* p : found) {
      for (int side = 0; side < 2; ++side) {
        const auto& tree = side == 0 ? *directories.prefix : *directories.suffix;
        const auto* node = tree.Search(*p->filedIn[side]);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->item, p->filedIn[side]);
      }
    }
    // The SampleList still owns the patterns and goes with the round.
    for (PatternNode* n : samples.sampleArray) RemoveFromDirectories(*n->item);
  }
  if (was != nullptr) {
    setenv("VELMORA_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("VELMORA_THREADS");
  }
}

}  // namespace
}  // namespace velmora
