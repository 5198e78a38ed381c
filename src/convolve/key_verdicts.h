#pragma once
// Verdicts on the pairs of elementary patterns, worked out a key at a time. Every pattern filed
// under a key holds the key at each of its occurrences, and two of them combine exactly where
// their occurrences of the key coincide. So the places where the key starts in any of the
// patterns it leads are one small set, each pattern is a bitmap over that set, and a pair's
// matches are the bits both bitmaps hold. All pairs of a key are judged together, from bitmaps that
// stay in the caches, where the expansion would fetch two scattered patterns for each pair; and the
// verdicts are exact, where sketches only bound.

#include <cstdint>
#include <span>
#include <vector>

#include "base/uninitialized.h"
#include "pattern/records.h"

namespace velmora {

struct Directories;
struct SequenceStore;

class KeyVerdicts {
 public:
  /// No verdicts: every pair is left to the expansion.
  KeyVerdicts() = default;
  /// Judges, on `threads`, the pairs of every key of `directories` (with a key of symbols)
  /// against `minSupport` sequences (or occurrences), where the key's bitmaps take no more
  /// room than its patterns' offsets, and its verdicts no more than a quarter of it. `seeds`
  /// are the elementary patterns, by seedIndex; the entries judged are marked so.
  KeyVerdicts(Directories& directories, std::span<Pattern* const> seeds, const SequenceStore& store,
              bool bySequences, int minSupport, int threads);

  /// Whether the pairs of seed `seed` (by seedIndex) with the partners filed in the twin of its
  /// entry on `side` (0: by its leading key) were judged.
  bool Judged(std::int32_t seed, int side) const {
    return !judged_.empty() && judged_[Slot(seed, side)] != 0;
  }
  bool Judged(const Pattern& seed, int side) const { return Judged(seed.seedIndex, side); }
  /// Of those, a bit per partner by its index as filed, set where the two combine; the words
  /// past the last one set are left out (most seeds have none).
  std::span<const std::uint64_t> Passing(std::int32_t seed, int side) const {
    const std::size_t k = Slot(seed, side);
    return {words_.data() + begin_[k], words_.data() + begin_[k + 1]};
  }
  std::span<const std::uint64_t> Passing(const Pattern& seed, int side) const {
    return Passing(seed.seedIndex, side);
  }

  /// Pairs judged, and those that combine.
  std::size_t Tried() const { return tried_; }
  std::size_t Passed() const { return passed_; }

 private:
  // What a thread reuses from key to key.
  struct Scratch {
    std::vector<std::uint64_t> marks;  // a bit per cell where the key starts in a leading row
    std::vector<std::uint64_t> inUse;  // a bit per word of marks with one set
    std::vector<std::uint32_t> placesBefore;  // per word of marks in use
    std::vector<std::uint32_t> used;          // the words of marks in use, ascending
    std::vector<std::uint64_t> starts;  // a bit per place, set where a sequence's places begin
    // The rows: leading patterns, then trailing ones, the first leadingRows of them; each as
    // filed in its entry.
    std::vector<const Pattern*> rows;
    std::size_t leadingRows = 0;
    std::vector<std::uint32_t> filedAt;
    // Under support by sequences, where the rows were kept by their sets: whether the pairs
    // whose sets passed are listed, by their rows as kept.
    bool pairsListed = false;
    std::vector<std::uint64_t> sets;  // per row, its set in 64-bit words
    std::vector<std::uint64_t> setPairs;
    std::vector<std::uint32_t> kept;   // per row, its place as kept on its side
    std::vector<std::int32_t> shifts;  // per row, where its key starts
    std::vector<std::uint64_t> bitmaps;
    std::vector<std::uint32_t> places;     // of a row's cells
    std::vector<std::uint8_t> placeBytes;  // a byte per place, 0 between rows
    std::vector<std::uint64_t> candidates;
    std::size_t offsets = 0;  // of the rows
  };
  static std::size_t Slot(std::int32_t seed, int side) {
    return 2 * static_cast<std::size_t>(seed) + static_cast<std::size_t>(side);
  }
  static std::size_t Slot(const Pattern& seed, int side) { return Slot(seed.seedIndex, side); }
  // Draws into `s` the bitmaps of the patterns of `leading` and its twin over the places where
  // their key of `keyLen` symbols starts, `words` each, row after row; false where they would
  // take more room than the patterns' offsets (none are drawn then). The places stay marked
  // until ClearMarks.
  bool DrawPlaces(const DirEntry& leading, std::int32_t keyLen, Scratch& s,
                  std::size_t& words) const;
  // Leaves out of s.rows (whose first `leadingRows` are leading) those that cannot combine
  // with any of the other side, where that is cheaply told; sets s.leadingRows and s.filedAt.
  void KeepRowsWithPartners(std::size_t leadingRows, Scratch& s) const;
  // Where each sequence's places begin, into s.starts (`words` words).
  void SequenceStarts(std::size_t words, Scratch& s) const;
  static void ClearMarks(Scratch& s);
  // Judges the pairs of `leading`'s patterns with its twin's into `found`; false where their
  // bitmaps would take too much room.
  bool JudgeKey(const DirEntry& leading, Scratch& s, std::vector<std::uint64_t>& found) const;
  bool JudgeKeyAnywhere(const DirEntry& leading, Scratch& s,
                        std::vector<std::uint64_t>& found) const;
  bool JudgeKeyWithBmi2(const DirEntry& leading, Scratch& s,
                        std::vector<std::uint64_t>& found) const;

  const SequenceStore* store_ = nullptr;
  bool bySequences_ = false;
  int least_ = 1;                       // matches, or their sequences
  std::vector<std::uint8_t> judged_;    // per seed and side
  UnclearedVector<std::size_t> begin_;  // per seed and side, into words_, and one past the last
  std::vector<std::uint64_t> words_;
  std::size_t tried_ = 0;
  std::size_t passed_ = 0;
};

}  // namespace velmora
