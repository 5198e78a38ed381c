#include "convolve/sketches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "input/sequence_store.h"
#include "pattern/records.h"
#include "test_store.h"

namespace velmora {
namespace {

// A store of sequences of `lengths` A's.
SequenceStore Store(const std::vector<int>& lengths) {
  std::vector<std::string> sequences;
  for (const int len : lengths) sequences.emplace_back(static_cast<std::size_t>(len), 'A');
  return test::StoreOf(sequences);
}

// Offsets of a pattern of `len` symbols, each occurrence inside its sequence.
std::vector<std::int32_t> Occurrences(const SequenceStore& store, int len, int count,
                                      std::mt19937& rng) {
  std::set<std::int32_t> o;
  for (int i = 0; i < count; ++i) {
    const auto s = static_cast<std::size_t>(rng() % static_cast<unsigned>(store.numSequences));
    if (store.seqLen[s] < len) continue;
    o.insert(store.seqStartIndex[s] +
             static_cast<std::int32_t>(rng() % static_cast<unsigned>(store.seqLen[s] - len + 1)));
  }
  return {o.begin(), o.end()};
}

// Draws into `slot` the sketch of a pattern with `offsets`, which it borrows.
void Draw(const SketchLayout& layout, std::vector<std::int32_t>& offsets,
          const SketchLayout::Slot& slot) {
  Pattern p(1);
  p.offsets = offsets.data();
  p.offsetCount = static_cast<std::int32_t>(offsets.size());
  layout.Draw(p, slot);
  p.offsets = nullptr;
}

// The sketch of a focus with `offsets`, drawn into `room`.
SketchLayout::Sketch DrawFocus(const SketchLayout& layout, std::vector<std::int32_t>& offsets,
                               std::vector<std::uint64_t>& room) {
  room.assign(layout.Words(), 0);
  Draw(layout, offsets, {room.data(), 1, 0, 0});
  return layout.At(room.data(), 1, 0);
}

// Adds `more`, moved by `shift`, to the ascending offsets of `to`, keeping them ascending and
// distinct.
void Join(std::vector<std::int32_t>& to, const std::vector<std::int32_t>& more,
          std::int32_t shift) {
  for (std::int32_t o : more) to.push_back(o + shift);
  std::sort(to.begin(), to.end());
  to.erase(std::unique(to.begin(), to.end()), to.end());
}

// The sequences where the key occurrences of both meet, as the merge finds them.
std::set<std::int32_t> MeetingSequences(const SequenceStore& store,
                                        const std::vector<std::int32_t>& a, int shiftA,
                                        const std::vector<std::int32_t>& b, int shiftB) {
  std::set<std::int32_t> keysA;
  for (std::int32_t o : a) keysA.insert(o + shiftA);
  std::set<std::int32_t> seqs;
  for (std::int32_t o : b) {
    if (keysA.count(o + shiftB) != 0) seqs.insert(store.positions[static_cast<std::size_t>(o)]);
  }
  return seqs;
}

// A refused pair must never be one that meets in enough sequences; and the sketches must
// refuse pairs that share sequences but meet in none of them, or they cost for nothing.
TEST(SketchesTest, RefuseOnlyPairsThatCannotReachTheSupport) {
  struct Case {
    int sequences;
    int longest;
  };
  for (const Case c : {Case{3, 900}, Case{40, 300}, Case{100, 2000}, Case{300, 50}}) {
    SCOPED_TRACE(c.sequences);
    std::mt19937 rng(static_cast<unsigned>(c.sequences));
    std::vector<int> lengths;
    for (int s = 0; s < c.sequences; ++s) {
      lengths.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(c.longest)));
    }
    const SequenceStore store = Store(lengths);
    const SketchLayout layout(store, true, 3, 2);
    ASSERT_GT(layout.Words(), 0u);

    // A table of 64 candidates (left partners, each moved by its own shift) and one focus.
    constexpr int kCandidates = 64;
    std::vector<std::vector<std::int32_t>> offsets;
    std::vector<std::int32_t> shifts;
    std::vector<std::uint64_t> table(kCandidates * layout.Words());
    for (int k = 0; k < kCandidates; ++k) {
      const int len = 4 + static_cast<int>(rng() % 8);
      offsets.push_back(Occurrences(store, len, 20 + static_cast<int>(rng() % 200), rng));
      shifts.push_back(static_cast<std::int32_t>(rng() % static_cast<unsigned>(len - 2)));
      Draw(layout, offsets.back(),
           {table.data(), kCandidates, static_cast<std::size_t>(k), shifts.back()});
    }
    int refusedSharing = 0;
    for (int round = 0; round < 20; ++round) {
      // Half the foci meet many candidates: they occur at the candidates' key occurrences.
      std::vector<std::int32_t> focus = Occurrences(store, 3, 100, rng);
      if (round % 2 == 0) Join(focus, offsets[static_cast<std::size_t>(rng() % kCandidates)], 0);
      std::vector<std::uint64_t> focusSketch;
      const SketchLayout::Sketch fs = DrawFocus(layout, focus, focusSketch);
      std::set<std::int32_t> focusSeqs;
      for (std::int32_t o : focus) focusSeqs.insert(store.positions[static_cast<std::size_t>(o)]);
      for (int k = 0; k < kCandidates; ++k) {
        const std::vector<std::int32_t>& o = offsets[static_cast<std::size_t>(k)];
        const std::set<std::int32_t> meeting =
            MeetingSequences(store, focus, 0, o, shifts[static_cast<std::size_t>(k)]);
        const int meets = static_cast<int>(meeting.size());
        // The sequences left to them hold every one where they meet.
        std::vector<std::uint32_t> meetable(layout.MeetableWords());
        layout.Meetable(fs, layout.At(table.data(), kCandidates, static_cast<std::size_t>(k)),
                        meetable.data());
        for (std::int32_t seq : meeting) {
          ASSERT_TRUE((meetable[static_cast<std::size_t>(seq) / 32] >> (seq % 32)) & 1) << seq;
        }
        std::set<std::int32_t> common;
        for (std::int32_t x : o) {
          const std::int32_t seq = store.positions[static_cast<std::size_t>(x)];
          if (focusSeqs.count(seq) != 0) common.insert(seq);
        }
        for (int minSupport : {1, 2, 3, 5, 10}) {
          const bool kept =
              ((layout.Reaching(fs, table.data(), kCandidates, 0, ~std::uint64_t{0}, minSupport) >>
                k) &
               1) != 0;
          if (meets >= minSupport) {
            ASSERT_TRUE(kept) << "candidate " << k << " meets in " << meets;
          }
          if (!kept && static_cast<int>(common.size()) >= minSupport) ++refusedSharing;
        }
      }
    }
    EXPECT_GT(refusedSharing, 0);
  }
}

// Support by occurrences, or by sequences without their sets: the counts bound the key
// occurrences a pair shares (and so the sequences), also where a block holds more than a byte
// counts (a pattern at every place of a long run).
TEST(SketchesTest, CountsRefuseOnlyPairsThatCannotShareEnoughOccurrences) {
  struct Case {
    int sequences;
    int longest;
    int minSupport;
    bool bySequences;
  };
  for (const Case c : {Case{1, 30000, 40, false}, Case{100, 2000, 120, false},
                       Case{700, 400, 32, false}, Case{1100, 300, 40, true}}) {
    SCOPED_TRACE(c.sequences);
    std::mt19937 rng(static_cast<unsigned>(c.sequences));
    std::vector<int> lengths;
    for (int s = 0; s < c.sequences; ++s) {
      lengths.push_back(c.longest / 2 + static_cast<int>(rng() % static_cast<unsigned>(c.longest)));
    }
    const SequenceStore store = Store(lengths);
    const SketchLayout layout(store, c.bySequences, 3, c.minSupport);
    ASSERT_GT(layout.Words(), 0u);
    ASSERT_EQ(layout.MeetableWords(), 0u);

    constexpr int kCandidates = 64;
    std::vector<std::vector<std::int32_t>> offsets;
    std::vector<std::int32_t> shifts;
    std::vector<std::uint64_t> table(kCandidates * layout.Words());
    for (int k = 0; k < kCandidates; ++k) {
      const int len = 4 + static_cast<int>(rng() % 8);
      if (k % 16 == 0) {
        // Every place of the first stretch of the input: whole blocks past 255.
        std::vector<std::int32_t> dense;
        for (std::int32_t o = 0; o < 2000 && o + len <= lengths[0]; ++o) dense.push_back(o);
        offsets.push_back(dense);
      } else {
        offsets.push_back(
            Occurrences(store, len, c.minSupport + static_cast<int>(rng() % 400), rng));
      }
      shifts.push_back(static_cast<std::int32_t>(rng() % static_cast<unsigned>(len - 2)));
      Draw(layout, offsets.back(),
           {table.data(), kCandidates, static_cast<std::size_t>(k), shifts.back()});
    }
    int refused = 0;
    int unbounded = 0;
    for (int round = 0; round < 20; ++round) {
      std::vector<std::int32_t> focus = Occurrences(store, 3, 2 * c.minSupport, rng);
      // Some foci meet a candidate at each of its key occurrences.
      if (round % 2 == 0) {
        const std::size_t k = static_cast<std::size_t>(round / 2 % 4 * 16 + rng() % 2);
        Join(focus, offsets[k], shifts[k]);
      }
      std::vector<std::uint64_t> focusSketch;
      const SketchLayout::Sketch fs = DrawFocus(layout, focus, focusSketch);
      const std::set<std::int32_t> keys(focus.begin(), focus.end());
      for (int k = 0; k < kCandidates; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        int shared = 0;
        for (std::int32_t o : offsets[kk]) shared += static_cast<int>(keys.count(o + shifts[kk]));
        // The bound per group of positions holds every key occurrence they share there.
        std::vector<std::int32_t> perGroup(layout.SharedGroups());
        const PairBound bound = layout.Shared(
            fs, layout.At(table.data(), kCandidates, static_cast<std::size_t>(k)), perGroup.data());
        if (bound.shared != nullptr) {
          std::vector<std::int32_t> found(perGroup.size());
          for (std::int32_t o : offsets[kk]) {
            if (keys.count(o + shifts[kk]) != 0) ++found[bound.GroupOf(o + shifts[kk])];
          }
          std::int32_t all = 0;
          for (std::size_t g = 0; g < found.size(); ++g) {
            ASSERT_LE(found[g], perGroup[g]) << "candidate " << k << ", group " << g;
            all += perGroup[g];
          }
          ASSERT_EQ(bound.sharedAll, all);
        } else {
          ++unbounded;
        }
        // Up to the occurrences they share, exactly at the margin.
        for (int minSupport : {1, c.minSupport / 2, c.minSupport, 3 * c.minSupport, shared}) {
          const bool kept =
              ((layout.Reaching(fs, table.data(), kCandidates, 0, ~std::uint64_t{0}, minSupport) >>
                k) &
               1) != 0;
          if (shared >= minSupport) {
            ASSERT_TRUE(kept) << "candidate " << k << " shares " << shared << " of " << minSupport;
          }
          if (!kept) ++refused;
        }
      }
    }
    EXPECT_GT(refused, 0);
    // The candidates at every place of a stretch count past 255 where a focus meets them.
    EXPECT_GT(unbounded, 0);
  }
}

TEST(SketchesTest, NoneWithTooManySequencesOrEmptyKeysOrBelowTheLeastBlocks) {
  // By occurrences, a support of 2 leaves too few blocks to repay drawing them.
  EXPECT_EQ(SketchLayout(Store({10, 20, 30}), false, 3, 2).Words(), 0u);
  EXPECT_EQ(SketchLayout(Store({10, 20, 30}), false, 0, 100).Words(), 0u);
  EXPECT_EQ(SketchLayout(Store(std::vector<int>(600, 5)), true, 3, 2).Words(), 0u);
  // An empty key's place may lie past the end of its sequence.
  EXPECT_EQ(SketchLayout(Store({10, 20, 30}), true, 0, 2).Words(), 0u);
  EXPECT_EQ(SketchLayout().Words(), 0u);
}

}  // namespace
}  // namespace velmora
