#pragma once
// Sketches of where patterns can meet. Two patterns combine only where key occurrences of both
// coincide, so a coarse picture of where each one's key occurs bounds the support of the pair
// before either's offsets are read.
// - Where support counts sequences (and their sets are kept): a word set of the sequences a
//   pattern occurs in and, for each sequence, a bit per stretch of it (a power of two of
//   stretches of equal length) where one of its key occurrences starts. The sequences where two
//   sketches share a stretch bound the support.
// - Where no sets are kept (support counts occurrences, or sequences among very many): a byte
//   per block of positions, counting the key occurrences that start there (up to 255). The sum
//   over blocks of the smaller count bounds the occurrences the two can share, and so the
//   sequences.
// A table keeps many sketches side by side, all sets first and then all stretches (or counts),
// so that the test of a run of pairs reads short runs of words and not the scattered patterns.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convolve/count_kernels.h"
#include "pattern/records.h"

namespace velmora {

struct SequenceStore;

/// What a pair's sketches tell its merge beyond a verdict, where given: the only sequences the
/// two can meet in (sketches by sequences), or the key occurrences they may share in each group
/// of positions (count sketches).
struct PairBound {
  const std::uint32_t* meetable = nullptr;
  const std::int32_t* shared = nullptr;  // per group of positions
  std::int32_t sharedAll = 0;
  std::uint64_t blockScale = 0;
  // The pair is known to reach the support (judged by its key): no bound is worth a test.
  bool reaches = false;

  /// The group of positions `keyPosition` lies in.
  std::size_t GroupOf(std::int32_t keyPosition) const {
    return ((static_cast<std::uint64_t>(keyPosition) * blockScale) >> 32) / kBlocksPerGroup;
  }
};

class SketchLayout {
 public:
  /// No sketches: every pair is left to the merge.
  SketchLayout() = default;
  /// Sketches only where keys hold symbols (an empty key starts past its pattern, maybe in the
  /// next sequence); by sequences where their sets are kept (few sequences), else by
  /// occurrences where the least pattern's offsets take no less room than its two sketches.
  SketchLayout(const SequenceStore& store, bool bySequences, int convolutionLen, int minSupport);

  /// Words of one sketch; 0: none are drawn.
  std::size_t Words() const { return setWords_ + stretchWords_; }

  /// Where to draw a sketch: sketch `index` of a table of `count`, for offsets moved by `shift`
  /// to where the key starts (a moved offset stays in its sequence).
  struct Slot {
    std::uint64_t* table;
    std::size_t count;
    std::size_t index;
    std::int32_t shift;
  };
  /// Sketch `index` of a directory entry's table, which holds one per pattern filed there.
  static Slot In(DirEntry& e, std::size_t index, std::int32_t shift) {
    return {e.sketches, e.filed.size(), index, shift};
  }
  /// Draws `p`'s sketches into both slots in one pass over its offsets (a slot may be given
  /// twice).
  void Draw(const Pattern& p, const Slot& first, const Slot& second) const;
  void Draw(const Pattern& p, const Slot& slot) const { Draw(p, slot, slot); }

  /// Sketch `index` of a table of `count`.
  struct Sketch {
    const std::uint64_t* set;
    const std::uint64_t* stretches;
  };
  Sketch At(const std::uint64_t* table, std::size_t count, std::size_t index) const {
    return {table + index * setWords_, table + count * setWords_ + index * stretchWords_};
  }
  Sketch At(const DirEntry& e, std::size_t index) const {
    return At(e.sketches, e.filed.size(), index);
  }

  /// Writes into `sequences` (a bit per sequence, in MeetableWords() 32-bit words) the
  /// sequences where the patterns sketched in `a` and `b` share a stretch: the only ones they
  /// can meet in. Only sketches by sequences tell them (MeetableWords() > 0).
  void Meetable(Sketch a, Sketch b, std::uint32_t* sequences) const;
  std::size_t MeetableWords() const { return setWords_ * 2; }

  /// Writes into `shared` (SharedGroups() cells) the key occurrences the patterns counted in
  /// `a` and `b` may share in each group of positions, and returns the bound on them; a bound
  /// of none where the sketches are not counts, or where a block may hold more than they count.
  PairBound Shared(Sketch a, Sketch b, std::int32_t* shared) const;
  std::size_t SharedGroups() const {
    return byOccurrences_ ? stretchWords_ * 8 / kBlocksPerGroup : 0;
  }

  /// Of the sketches `first` + i of a table of `count` for the bits i of `among`, those of
  /// the patterns that may still meet the one sketched in `focus` in `minSupport` sequences
  /// (or occurrences).
  std::uint64_t Reaching(Sketch focus, const std::uint64_t* table, std::size_t count,
                         std::size_t first, std::uint64_t among, int minSupport) const;
  std::uint64_t Reaching(Sketch focus, const DirEntry& e, std::size_t first, std::uint64_t among,
                         int minSupport) const {
    return Reaching(focus, e.sketches, e.filed.size(), first, among, minSupport);
  }

 private:
  void DrawCounts(const Pattern& p, const Slot& first, const Slot& second) const;

  const SequenceStore* store_ = nullptr;
  std::size_t setWords_ = 0;
  std::size_t stretchWords_ = 0;  // by occurrences: the counts, 8 to a word
  bool byOccurrences_ = false;
  // By occurrences: a position's block is (position * scale) >> 32.
  std::uint64_t blockScale_ = 0;
  int stretchesLog_ = 0;              // stretches per sequence: 1 << stretchesLog_
  std::uint64_t firstOfEach_ = 0;     // the lowest bit of each sequence's stretches in a word
  std::vector<std::uint64_t> scale_;  // per sequence: a place's stretch is (place * scale) >> 32
};

}  // namespace velmora
