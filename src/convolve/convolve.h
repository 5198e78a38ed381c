#pragma once
// Convolve: glues two patterns whose ends share a key, keeping the occurrences of the left
// pattern that continue into an occurrence of the right one. The result is the one WorkPattern,
// overwritten by every call; its offsets are a run just taken on the OffsetStack, which the
// caller either hands to the pattern it pushes or gives back.

#include <cstdint>
#include <memory>
#include <vector>

#include "convolve/sketches.h"
#include "pattern/records.h"

namespace velmora {

class DiagnosisLog;
class OffsetStack;
struct RunFlags;
struct SequenceStore;

inline constexpr int kWorkPatternRoom = 100000;

class Convolver {
 public:
  Convolver(const RunFlags& flags, const DiagnosisLog& diagnosis, const SequenceStore& store,
            OffsetStack& offsetStack);
  /// A convolver like `like` (same flags, sequences and diagnosis) with a stack of its own,
  /// for another thread.
  Convolver(const Convolver& like, OffsetStack& offsetStack)
      : Convolver(like.flags_, like.diagnosis_, like.store_, offsetStack) {}
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;
  ~Convolver();

  /// The WorkPattern, or null when the pair is refused (bracket budget, support, or no
  /// occurrence at all). What the pair's sketches tell, where given, bounds the support more
  /// tightly than the sets the two occur in, or their offsets.
  Pattern* Convolve(Pattern& right, Pattern& left, int keyLen, int minSupport,
                    const PairBound& bound = {});

  /// The WorkPattern of a pair that combines, from its matches as a merge made them: `run`
  /// holds `count` offsets, then the sequence set (`room` in all), found in `distinct`
  /// sequences.
  Pattern* Combined(const Pattern& right, const Pattern& left, int keyLen, const std::int32_t* run,
                    int count, int room, int distinct);

  /// The pattern the next calls pair with the candidates filed under its key: `top` is the
  /// right pattern when the candidates are left ones. Most pairs are then refused from the
  /// candidate's offsets alone, against a map of where `top` meets its partners (its starts
  /// when it is the right pattern, the start of its key when it is the left one). Holds until
  /// the next call; `top` keeps its offsets until then.
  void Focus(const Pattern& top, bool topIsRight, int keyLen);

 private:
  // A merge's matches and their figures; no matches: the pair was given up.
  struct Merged {
    std::int32_t* matches = nullptr;
    int count = 0;
    int distinct = 0;
  };
  std::int32_t* MatchRoom(const Pattern& left, const Pattern& right, int after);
  Merged MergeBySets(const Pattern& left, const Pattern& right, std::int32_t delta, int keyLen,
                     int words, int minSupport);
  Merged MergeInSequence(const Pattern& left, const Pattern& right, std::int32_t delta,
                         int minSupport);
  Merged MergeAcrossSequences(const Pattern& left, const Pattern& right, std::int32_t delta,
                              int minSupport);
  void MapFocus();
  // The sequences in both patterns' sets (and in `meetable`, where given), per word and from
  // each word on: they bound a pair's support from any sequence on (CommonFrom). Returns the
  // count of all.
  int CountCommonAhead(const Pattern& left, const Pattern& right, int words,
                       const std::uint32_t* meetable);
  int CommonFrom(std::int32_t seq) const;
  bool ReachesSupport(const Pattern& left, const Pattern& right, bool leftIsCandidate,
                      std::int32_t shift, int words, int minSupport, const PairBound& bound);
  void Glue(const Pattern& left, const Pattern& right, int keyLen);
  // The WorkPattern of a pair kept, with its symbols, and `run` (at the top of the offset
  // stack: `count` offsets, then the sequence set, `room` in all) taken as its offsets.
  Pattern* Keep(const Pattern& left, const Pattern& right, int keyLen, std::int32_t* run, int count,
                int room, int distinct);
  void Trace(const Pattern& left, const Pattern& right, bool accepted, int support);

  const RunFlags& flags_;
  const DiagnosisLog& diagnosis_;
  const SequenceStore& store_;
  OffsetStack& offsetStack_;
  Pattern work_{-1};
  std::unique_ptr<velm::CHAR[]> workSymbols_;
  int workRoom_;
  std::vector<std::int32_t> setBuffer_;  // the sequence set of the last merge
  std::vector<std::uint8_t> seen_;       // a byte per sequence, marked in the merge
  std::vector<std::uint32_t> commonBits_;
  std::vector<int> commonAfter_;
  // A bit per block of positions where the focused pattern meets its partners.
  std::vector<std::uint64_t> meets_;
  // The words of meets_ in use, to clear them; or none kept, and the whole map is cleared.
  std::vector<std::uint32_t> meetWords_;
  bool meetsAll_ = false;
  int blockShift_ = 0;
  const Pattern* focus_ = nullptr;
  bool focusIsRight_ = false;
  std::int32_t focusShift_ = 0;
  bool mapped_ = false;
  // Pairs the map refused and tried of late: a map that refuses few is seldom asked.
  int mapRefused_ = 0;
  int mapTried_ = 0;
  unsigned mapSkipped_ = 0;
};

}  // namespace velmora
