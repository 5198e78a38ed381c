#pragma once
// Verdicts on the pairs of elementary patterns, worked out a key at a time. Every pattern filed
// under a key holds the key at each of its occurrences, and two of them combine exactly where
// their occurrences of the key coincide. So the places where the key starts in any of them are
// one small set, each pattern is a bitmap over that set, and a pair's matches are the bits both
// bitmaps hold. All pairs of a key are judged together, from bitmaps that stay in the caches,
// where the expansion would fetch two scattered patterns for each pair; and the verdicts are
// exact, where sketches only bound.

#include <cstdint>
#include <span>
#include <vector>

#include "pattern/records.h"

namespace velmora {

struct Directories;
struct SequenceStore;

class KeyVerdicts {
 public:
  /// No verdicts: every pair is left to the expansion.
  KeyVerdicts() = default;
  /// Judges, on `threads`, the pairs of every key of `directories` (with a key of symbols)
  /// whose bitmaps take no more room than its patterns' offsets, against `minSupport`
  /// sequences (or occurrences). `seeds` are the elementary patterns, by seedIndex; the
  /// entries judged are marked so.
  KeyVerdicts(Directories& directories, std::span<Pattern* const> seeds, const SequenceStore& store,
              bool bySequences, int minSupport, int threads);

  /// Whether the pairs of `seed` with the partners filed in the twin of its entry on `side`
  /// (0: by its leading key) were judged.
  bool Judged(const Pattern& seed, int side) const {
    return !judged_.empty() && judged_[Slot(seed, side)] != 0;
  }
  /// Of those, a bit per partner by its index as filed, set where the two combine; the words
  /// past the last one set are left out (most seeds have none).
  std::span<const std::uint64_t> Passing(const Pattern& seed, int side) const {
    const std::size_t k = Slot(seed, side);
    return {words_.data() + begin_[k], words_.data() + begin_[k + 1]};
  }

  /// Pairs judged, and those that combine.
  std::size_t Tried() const { return tried_; }
  std::size_t Passed() const { return passed_; }

 private:
  static std::size_t Slot(const Pattern& seed, int side) {
    return 2 * static_cast<std::size_t>(seed.seedIndex) + static_cast<std::size_t>(side);
  }

  std::vector<std::uint8_t> judged_;  // per seed and side
  std::vector<std::size_t> begin_;    // per seed and side, into words_, and one past the last
  std::vector<std::uint64_t> words_;
  std::size_t tried_ = 0;
  std::size_t passed_ = 0;
};

}  // namespace velmora
