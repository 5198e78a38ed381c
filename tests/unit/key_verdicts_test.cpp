#include "convolve/key_verdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "convolve/orderings.h"
#include "input/sequence_store.h"
#include "pattern/samples.h"
#include "test_store.h"
#include "test_symbols.h"

namespace velmora {
namespace {

// Elementary patterns drawn from the text of `sequences`, each with all its occurrences, filed
// by their keys of `convolutionLen` fixed symbols. The patterns borrow their offsets from here.
struct Seeds {
  SequenceStore store;
  std::vector<std::vector<std::int32_t>> offsets;
  SampleSet samples;
  Directories directories;

  Seeds(const std::vector<std::string>& sequences, int drawn, int convolutionLen, unsigned seed)
      : store(test::StoreOf(sequences)) {
    std::mt19937 rng(seed);
    std::set<std::string> texts;
    for (int k = 0; k < drawn; ++k) {
      const auto s = rng() % sequences.size();
      const std::string& text = sequences[s];
      const std::size_t len = 4 + rng() % 7;
      if (text.size() < len) continue;
      std::string t = text.substr(rng() % (text.size() - len + 1), len);
      for (std::size_t i = 1; i + 1 < len; ++i) {
        if (rng() % 10 < 3) t[i] = '.';
      }
      // More fixed symbols than a key holds.
      if (std::count(t.begin(), t.end(), '.') + convolutionLen < static_cast<int>(len)) {
        texts.insert(t);
      }
    }
    offsets.reserve(texts.size());
    for (const std::string& t : texts) {
      std::vector<std::int32_t> at;
      const char* want = t.c_str();
      for (std::size_t s = 0; s < sequences.size(); ++s) {
        const char* text = sequences[s].c_str();
        for (std::size_t i = 0; i + t.size() <= sequences[s].size(); ++i) {
          std::size_t k = 0;
          while (k < t.size() && (want[k] == '.' || want[k] == text[i + k])) ++k;
          if (k == t.size()) at.push_back(store.seqStartIndex[s] + static_cast<std::int32_t>(i));
        }
      }
      offsets.push_back(at);
      const std::vector<velm::CHAR> symbols = test::Symbols(t);
      auto* p = new Pattern(symbols.data());
      p->offsets = offsets.back().data();
      p->offsetCount = static_cast<std::int32_t>(offsets.back().size());
      auto* node = new PatternNode(p);
      p->holder = node;
      samples.sampleList.InsertLast(node);
    }
    CreateDirectories(directories);
    BuildOrderings(samples, directories, convolutionLen);
  }

  // Gives every pattern the set of the sequences it occurs in, as support by sequences keeps
  // them; or takes them away.
  void GiveSets(bool given) {
    const auto words = static_cast<std::size_t>(SeqSetWords(true, store.numSequences, 1));
    sets.assign(samples.seeds.size(), std::vector<std::int32_t>(words, 0));
    for (std::size_t k = 0; k < samples.seeds.size(); ++k) {
      Pattern& p = *samples.seeds[k];
      for (const std::int32_t o : p) {
        const std::int32_t seq = store.positions[static_cast<std::size_t>(o)];
        sets[k][static_cast<std::size_t>(seq / 32)] |= static_cast<std::int32_t>(1u << (seq % 32));
      }
      p.seqSet = given ? sets[k].data() : nullptr;
    }
  }
  std::vector<std::vector<std::int32_t>> sets;
};

std::string Periodic() {
  std::string periodic;
  for (int i = 0; i < 80; ++i) periodic += "ACGT";
  return periodic;
}

// Two periodic sequences, where patterns meet at many places but in two sequences only, and
// random ones; the first random one shorter than the blocks of the sequence lookup, or not.
std::vector<std::string> Texts(bool shortOne) {
  std::mt19937 rng(5);
  std::vector<std::string> texts = {Periodic(), Periodic()};
  for (int s = 0; s < 6; ++s) {
    const int len = shortOne && s == 0 ? 40 : 600 + static_cast<int>(rng() % 400);
    std::string t;
    for (int i = 0; i < len; ++i) t += "ACGT"[rng() % 4];
    texts.push_back(t);
  }
  return texts;
}

// A pair's matches: the left occurrences l with l + (left length - key length) a right one.
struct Tally {
  int matches = 0;
  int sequences = 0;
};

// What a key's pairs should give, counted plainly from the offsets.
struct KeyFacts {
  bool small = false;        // its bitmaps take no more room than its offsets
  bool drawn = false;        // and it has a key
  std::vector<Tally> pairs;  // right i, left j at i * lefts + j
  std::size_t lefts = 0;
  std::size_t offsets = 0;

  // Drawn, and the pairs whose matches reach the support take, at 8 bytes each, no more than
  // a quarter of the room of the offsets.
  bool JudgedAt(int minSupport) const {
    if (!drawn) return false;
    std::size_t reaching = 0;
    for (const Tally& t : pairs) reaching += t.matches >= std::max(minSupport, 1);
    return reaching * 8 <= offsets * 4 / 4;
  }
};

KeyFacts FactsOf(const SequenceStore& store, const DirEntry& leading) {
  const DirEntry& trailing = *leading.twin;
  const int keyLen = velm::CharStrLength(leading.str);
  KeyFacts f;
  f.lefts = trailing.filed.size();
  std::set<std::int32_t> places;
  std::size_t offsets = 0;
  for (const Pattern* right : leading.filed) {
    places.insert(right->begin(), right->end());
    offsets += static_cast<std::size_t>(right->offsetCount);
  }
  // Only the right patterns' places count: a left one's elsewhere meet none.
  for (const Pattern* left : trailing.filed) offsets += static_cast<std::size_t>(left->offsetCount);
  const std::size_t rows = leading.filed.size() + trailing.filed.size();
  f.small = !places.empty() && rows * ((places.size() + 63) / 64) * 8 <= offsets * 4;
  f.drawn = keyLen > 0 && f.small;
  f.offsets = offsets;
  // An empty key's place may lie just past the last cell.
  std::vector<std::uint8_t> starts(store.positions.size() + 1);
  for (const Pattern* right : leading.filed) {
    for (const std::int32_t r : *right) starts[static_cast<std::size_t>(r)] = 1;
    for (const Pattern* left : trailing.filed) {
      const int shift = velm::CharStrLength(left->symbols()) - keyLen;
      Tally t;
      std::set<std::int32_t> seqs;
      for (const std::int32_t l : *left) {
        if (starts[static_cast<std::size_t>(l + shift)] == 0) continue;
        ++t.matches;
        seqs.insert(store.positions[static_cast<std::size_t>(l)]);
      }
      t.sequences = static_cast<int>(seqs.size());
      f.pairs.push_back(t);
    }
    for (const std::int32_t r : *right) starts[static_cast<std::size_t>(r)] = 0;
  }
  return f;
}

// The keys with partners on both sides, by their entry of patterns filed by leading key.
std::map<const DirEntry*, KeyFacts> AllFacts(const Seeds& seeds) {
  std::map<const DirEntry*, KeyFacts> facts;
  for (const DirEntry* e : seeds.directories.entries) {
    if (e->twin != nullptr && e->filed[0]->filedIn[0] == e) facts[e] = FactsOf(seeds.store, *e);
  }
  return facts;
}

// Every verdict, on both sides of every seed, must be what a plain count of the pair's
// matches (or of their sequences) gives against the support, exactly at the margin; keys whose
// bitmaps would be too large are left to the expansion; and threads change nothing. Where the
// patterns have their sets of sequences, patterns without a partner in enough of them take no
// row: the rows left may make a key small enough to judge.
TEST(KeyVerdicts, JudgeEveryPairAsAPlainCountDoes) {
  struct Config {
    bool bySequences;
    int minSupport;
    int threads;  // the keys are shared out in parts of 64 or more
    bool sets = false;
  };
  for (const bool shortOne : {true, false}) {
    SCOPED_TRACE(shortOne ? "a short sequence" : "all sequences in blocks");
    Seeds seeds(Texts(shortOne), 6000, 3, 9);
    // The places run past the 4096 cells a word of the map of words in use covers.
    ASSERT_GT(seeds.store.positions.size(), 4096u);
    const std::map<const DirEntry*, KeyFacts> facts = AllFacts(seeds);
    // Keys of patterns that occur once or twice, at places of their own, are too large; and
    // some seeds have more partners than a word of verdicts holds.
    std::size_t drawn = 0;
    std::size_t most = 0;
    for (const auto& [leading, f] : facts) {
      drawn += f.drawn;
      most = std::max({most, leading->filed.size(), f.lefts});
    }
    ASSERT_GT(drawn, 0u);
    ASSERT_LT(drawn, facts.size());
    ASSERT_GT(most, 64u);
    // Keys drawn but left to the expansion, as too many of their pairs pass.
    int crowded = 0;

    for (const Config c :
         {Config{false, 1, 1}, Config{false, 2, 4}, Config{false, 3, 1}, Config{true, 1, 4},
          Config{true, 2, 1}, Config{true, 3, 4}, Config{true, 2, 4, true},
          Config{true, 3, 1, true}, Config{true, 4, 4, true}}) {
      SCOPED_TRACE(testing::Message() << c.threads << " threads, support " << c.minSupport
                                      << (c.bySequences ? " sequences" : " occurrences")
                                      << (c.sets ? " with sets" : ""));
      seeds.GiveSets(c.sets);
      // With sets, which keys are judged is what the judgement says; the verdicts are checked.
      const auto judgedAt = [&](const DirEntry* leading, const KeyFacts& f) {
        return c.sets ? leading->judged : f.JudgedAt(c.minSupport);
      };
      const auto passes = [&](const Tally& t) {
        return (c.bySequences ? t.sequences : t.matches) >= c.minSupport;
      };
      for (DirEntry* e : seeds.directories.entries) e->judged = false;
      const KeyVerdicts verdicts(seeds.directories, seeds.samples.seeds, seeds.store, c.bySequences,
                                 c.minSupport, c.threads);
      std::size_t judgedKeys = 0;
      for (const DirEntry* e : seeds.directories.entries) {
        const DirEntry* leading = e->filed[0]->filedIn[0] == e ? e : e->twin;
        judgedKeys += e->judged;
        if (c.sets) continue;
        ASSERT_EQ(e->judged, e->twin != nullptr && facts.at(leading).JudgedAt(c.minSupport))
            << velm::CharStrLength(e->str);
      }
      ASSERT_GT(judgedKeys, 0u);
      std::size_t tried = 0;
      std::size_t passed = 0;
      int atMargin = 0;
      int belowMargin = 0;
      int fewSequences = 0;  // pairs whose matches reach the support, their sequences not
      for (const auto& [leading, f] : facts) {
        crowded += f.drawn && !f.JudgedAt(c.minSupport);
        if (!judgedAt(leading, f)) continue;
        tried += f.pairs.size();
        for (const Tally& t : f.pairs) {
          const int measure = c.bySequences ? t.sequences : t.matches;
          passed += passes(t);
          atMargin += measure == c.minSupport;
          belowMargin += measure == c.minSupport - 1;
          fewSequences += t.matches >= c.minSupport && t.sequences < c.minSupport;
        }
      }
      EXPECT_EQ(verdicts.Tried(), tried);
      EXPECT_EQ(verdicts.Passed(), passed);
      EXPECT_GT(atMargin, 0);
      if (c.minSupport > 1) {
        EXPECT_GT(belowMargin, 0);
      }
      if (c.minSupport > 2) {
        EXPECT_GT(fewSequences, 0);
      }

      for (const Pattern* p : seeds.samples.seeds) {
        for (int side = 0; side < 2; ++side) {
          SCOPED_TRACE(testing::Message() << "side " << side);
          const DirEntry* twin = p->filedIn[side]->twin;
          if (twin == nullptr) {
            ASSERT_FALSE(verdicts.Judged(*p, side));
            continue;
          }
          const DirEntry* leading = side == 0 ? p->filedIn[0] : twin;
          const KeyFacts& f = facts.at(leading);
          ASSERT_EQ(verdicts.Judged(*p, side), judgedAt(leading, f));
          const std::span<const std::uint64_t> passing = verdicts.Passing(*p, side);
          if (!judgedAt(leading, f)) {
            ASSERT_TRUE(passing.empty());
            continue;
          }
          // The expansion walks the words up to the last one set.
          ASSERT_TRUE(passing.empty() || passing.back() != 0);
          for (std::size_t k = 0; k < twin->filed.size(); ++k) {
            const std::size_t i = side == 0 ? static_cast<std::size_t>(p->filedAt[0]) : k;
            const std::size_t j = side == 0 ? k : static_cast<std::size_t>(p->filedAt[1]);
            const Tally& t = f.pairs[i * f.lefts + j];
            const bool got = k / 64 < passing.size() && ((passing[k / 64] >> (k % 64)) & 1) != 0;
            ASSERT_EQ(got, passes(t)) << "partner " << k << " of " << twin->filed.size() << ": "
                                      << t.matches << " matches in " << t.sequences << " sequences";
          }
        }
      }
    }
    EXPECT_GT(crowded, 0);
  }
}

// Without a key a left occurrence may continue into the next sequence, which places cannot
// tell: the pairs are left to the expansion, though their bitmaps would be small.
TEST(KeyVerdicts, LeaveTheEmptyKeyUnjudged) {
  Seeds seeds(std::vector<std::string>(3, Periodic()), 40, 0, 3);
  const std::map<const DirEntry*, KeyFacts> facts = AllFacts(seeds);
  ASSERT_EQ(facts.size(), 1u);
  ASSERT_TRUE(facts.begin()->second.small);
  const KeyVerdicts verdicts(seeds.directories, seeds.samples.seeds, seeds.store, false, 1, 1);
  EXPECT_EQ(verdicts.Tried(), 0u);
  for (const DirEntry* e : seeds.directories.entries) EXPECT_FALSE(e->judged);
  for (const Pattern* p : seeds.samples.seeds) {
    for (int side = 0; side < 2; ++side) {
      EXPECT_FALSE(verdicts.Judged(*p, side));
      EXPECT_TRUE(verdicts.Passing(*p, side).empty());
    }
  }
}

}  // namespace
}  // namespace velmora
