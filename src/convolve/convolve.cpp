#include "convolve/convolve.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <ostream>

#include "base/diagnosis.h"
#include "base/flags.h"
#include "convolve/set_count.h"
#include "convolve/shifted_match.h"
#include "input/sequence_store.h"
#include "pattern/offset_stack.h"

namespace velmora {
namespace {

int Figure(const Pattern& p, bool bySequences) { return bySequences ? p.seqCount : p.support(); }

// Into `set` (`words` words, cleared), the sequences from `first` to `last` that both patterns'
// sets hold.
void CommonBetween(const Pattern& left, const Pattern& right, std::int32_t first, std::int32_t last,
                   int words, std::int32_t* set) {
  const auto from = static_cast<std::size_t>(first / 32);
  const auto to = static_cast<std::size_t>(last / 32);
  for (std::size_t w = from; w <= to && w < static_cast<std::size_t>(words); ++w) {
    auto bits = static_cast<std::uint32_t>(left.seqSet[w] & right.seqSet[w]);
    if (w == from) bits &= ~std::uint32_t{0} << (first % 32);
    if (w == to) bits &= ~std::uint32_t{0} >> (31 - last % 32);
    set[w] = static_cast<std::int32_t>(bits);
  }
}

}  // namespace

Convolver::Convolver(const RunFlags& flags, const DiagnosisLog& diagnosis,
                     const SequenceStore& store, OffsetStack& offsetStack)
    : flags_(flags),
      diagnosis_(diagnosis),
      store_(store),
      offsetStack_(offsetStack),
      // Left uninitialised: only the part a run uses becomes resident.
      workSymbols_(new velm::CHAR[kWorkPatternRoom + 1]),
      workRoom_(kWorkPatternRoom) {
  workSymbols_[0] = velm::kEnd;
  // The symbols live in a buffer of the convolver's, so that they can grow past the room.
  work_.Adopt(workSymbols_.get(), kWorkPatternRoom);
}

Convolver::~Convolver() { work_.Adopt(nullptr, -1); }

Pattern* Convolver::Convolve(Pattern& right, Pattern& left, int keyLen, int minSupport,
                             const PairBound& bound) {
  if (flags_.bracketMode &&
      left.bracketCount + right.bracketCount - right.prefixBrackets > flags_.maxBracNum) {
    return nullptr;
  }

  const bool tracing = flags_.combineDebug && diagnosis_.trace() != nullptr;
  const int words = left.seqSet != nullptr && right.seqSet != nullptr
                        ? SeqSetWords(flags_.bySequences, store_.numSequences, minSupport)
                        : 0;
  // Support counts sequences: the common ones (where the pair can meet) bound it before any
  // offset (or symbol) is read, and the map's test and the merge from any sequence on.
  if (words > 0) {
    const int common = CountCommonAhead(left, right, words, bound.meetable);
    if (common < minSupport && !tracing) return nullptr;
  }
  const std::int32_t delta = velm::CharStrLength(left.symbols()) - keyLen;
  if (focus_ != nullptr && !tracing && keyLen > 0 && !bound.reaches) {
    // A match needs the candidate to meet the focus in a block the focus marked.
    const bool leftIsCandidate = focus_ == &right && focusIsRight_;
    const bool rightIsCandidate = focus_ == &left && !focusIsRight_;
    if (leftIsCandidate || rightIsCandidate) {
      if (!ReachesSupport(left, right, leftIsCandidate, leftIsCandidate ? delta : 0, words,
                          minSupport, bound)) {
        return nullptr;
      }
    }
  }
  Merged m;
  if (words > 0) {
    m = MergeBySets(left, right, delta, keyLen, words, tracing ? INT_MIN : minSupport);
  } else if (keyLen > 0) {
    m = MergeInSequence(left, right, delta, tracing ? INT_MIN : minSupport);
  } else {
    m = MergeAcrossSequences(left, right, delta, tracing ? INT_MIN : minSupport);
  }
  if (m.matches == nullptr) return nullptr;

  const int support = flags_.bySequences ? m.distinct : m.count;
  // A pattern must occur, whatever MinSupport says.
  const bool accepted = m.count > 0 && support >= minSupport;
  if (tracing) {
    Glue(left, right, keyLen);
    Trace(left, right, accepted, support);
  }
  if (!accepted) return nullptr;

  if (words > 0) std::copy(setBuffer_.begin(), setBuffer_.begin() + words, m.matches + m.count);
  return Keep(left, right, keyLen, m.matches, m.count, m.count + words, m.distinct);
}

Pattern* Convolver::Combined(const Pattern& right, const Pattern& left, int keyLen,
                             const std::int32_t* run, int count, int room, int distinct) {
  std::int32_t* offsets = offsetStack_.Room(static_cast<std::size_t>(room));
  std::copy(run, run + room, offsets);
  return Keep(left, right, keyLen, offsets, count, room, distinct);
}

// Most pairs are refused: the WorkPattern is cleared only for one that is kept.
Pattern* Convolver::Keep(const Pattern& left, const Pattern& right, int keyLen, std::int32_t* run,
                         int count, int room, int distinct) {
  work_.holder = nullptr;
  work_.suffixPhase = 0;
  work_.gapSum = 0;
  Glue(left, right, keyLen);
  offsetStack_.Take(static_cast<std::size_t>(room));
  work_.offsets = run;
  work_.offsetCount = count;
  work_.offsetRoom = room;
  work_.seqSet = room > count ? run + count : nullptr;
  work_.seqCount = distinct;
  // The combination begins as the left pattern does, and the right one's key (its first
  // classes) is counted once.
  work_.bracketCount =
      static_cast<std::int16_t>(left.bracketCount + right.bracketCount - right.prefixBrackets);
  work_.prefixBrackets = left.prefixBrackets;
  return &work_;
}

void Convolver::Focus(const Pattern& top, bool topIsRight, int keyLen) {
  focus_ = &top;
  focusIsRight_ = topIsRight;
  focusShift_ = topIsRight ? 0 : velm::CharStrLength(top.symbols()) - keyLen;
  mapped_ = false;
}

// The focus's map, drawn when first asked: where the map is seldom asked, most foci need none.
void Convolver::MapFocus() {
  if (meets_.empty()) {
    // Single positions, or blocks of them where needed to keep the map within about 32 KB.
    const std::size_t cells = store_.positions.size() + 1;
    blockShift_ = 0;
    while ((cells >> blockShift_) > (std::size_t{1} << 18)) ++blockShift_;
    meets_.assign((cells >> blockShift_) / 64 + 2, 0);
  }
  // The last focus's marks go word by word where it had few offsets, else with the whole map.
  if (meetsAll_) {
    std::fill(meets_.begin(), meets_.end(), 0);
  } else {
    for (std::uint32_t w : meetWords_) meets_[w] = 0;
  }
  const auto n = static_cast<std::size_t>(focus_->offsetCount);
  meetsAll_ = n > meets_.size() / 8;
  // No test of whether a word was in use: on a large focus that branch went either way.
  std::uint64_t* meets = meets_.data();
  const std::int32_t* o = focus_->offsets;
  const std::int32_t shift = focusShift_;
  const int blockShift = blockShift_;
  const auto mark = [&](std::size_t k) {
    const auto block = static_cast<std::uint32_t>(o[k] + shift) >> blockShift;
    meets[block / 64] |= std::uint64_t{1} << (block % 64);
    return block / 64;
  };
  if (meetsAll_) {
    for (std::size_t k = 0; k < n; ++k) mark(k);
  } else {
    meetWords_.resize(n);
    for (std::size_t k = 0; k < n; ++k) meetWords_[k] = mark(k);
  }
  mapped_ = true;
}

// Whether the candidate's offsets (moved by `shift` to where they meet the focus) can still
// reach `minSupport`: an offset whose block the focus did not mark has no partner. With sets,
// the sequences of the offsets that hit, plus the common (and meetable) sequences still ahead,
// bound the support; without, the hits plus the offsets still ahead, or the occurrences the
// pair's counts may still share, where fewer. Where the map has lately refused few pairs (most
// pairs are kept), it only costs: it is then asked for one pair in 16, to notice a change.
bool Convolver::ReachesSupport(const Pattern& left, const Pattern& right, bool leftIsCandidate,
                               std::int32_t shift, int words, int minSupport,
                               const PairBound& bound) {
  const Pattern& other = leftIsCandidate ? left : right;
  if (mapTried_ >= 64 && mapRefused_ * 8 < mapTried_ && (++mapSkipped_ & 15) != 0) return true;
  if (++mapTried_ >= 1024) {
    mapTried_ /= 2;
    mapRefused_ /= 2;
  }
  if (!mapped_) MapFocus();
  const std::int32_t* o = other.offsets;
  const std::int32_t n = other.offsetCount;
  const std::uint64_t* meets = meets_.data();
  const int blockShift = blockShift_;
  if (words > 0) {
    const bool reaches = WithSequenceLookup(store_, [&](auto sequenceOf) {
      int distinct = 0;
      // Offsets ascend: a hit before the end of the last hit's sequence is in that sequence.
      std::int32_t hitSeqEnd = -1;
      for (std::int32_t i = 0; i < n;) {
        const int ahead = CommonFrom(sequenceOf(o[i]));
        if (distinct + ahead < minSupport) break;
        if (distinct >= minSupport) return true;
        const std::int32_t count = std::min<std::int32_t>(n - i, 16);
        for (std::uint32_t hits = MarkedMask(o + i, count, shift, blockShift, meets); hits != 0;
             hits &= hits - 1) {
          const std::int32_t k = i + std::countr_zero(hits);
          if (o[k] >= hitSeqEnd) {
            ++distinct;
            hitSeqEnd = store_.SequenceEnd(sequenceOf(o[k]));
          }
        }
        i += count;
      }
      return distinct >= minSupport;
    });
    if (reaches) return true;
  } else {
    std::int32_t hits = 0;
    // The occurrences the pair may share in the groups of positions the offsets have passed.
    std::size_t group = 0;
    std::int32_t passed = 0;
    for (std::int32_t i = 0; i < n;) {
      std::int32_t ahead = n - i;
      if (bound.shared != nullptr) {
        for (const std::size_t at = bound.GroupOf(o[i] + shift); group < at;) {
          passed += bound.shared[group++];
        }
        ahead = std::min(ahead, bound.sharedAll - passed);
      }
      if (hits + ahead < minSupport) break;
      if (hits >= minSupport) return true;
      const std::int32_t count = std::min<std::int32_t>(n - i, 32);
      hits += BitCount(MarkedMask(o + i, count, shift, blockShift, meets));
      i += count;
    }
    if (hits >= minSupport) return true;
  }
  ++mapRefused_;
  return false;
}

int Convolver::CountCommonAhead(const Pattern& left, const Pattern& right, int words,
                                const std::uint32_t* meetable) {
  const auto n = static_cast<std::size_t>(words);
  if (commonBits_.size() < n) {
    commonBits_.resize(n);
    commonAfter_.resize(n + 1);
  }
  return velmora::CountCommonAhead(left.seqSet, right.seqSet, meetable, words, commonBits_.data(),
                                   commonAfter_.data());
}

int Convolver::CommonFrom(std::int32_t seq) const {
  const auto w = static_cast<std::size_t>(seq / 32);
  return commonAfter_[w + 1] + BitCount(commonBits_[w] >> (seq % 32));
}

// The matches go straight to the top of the offset stack, where a kept combination's offsets
// stay; a refused one takes nothing. An offset has at most one partner, so the smaller run
// bounds the matches (and the room never runs out); `after` cells follow them (the sequence
// set, and the room a vector store writes past the last match).
std::int32_t* Convolver::MatchRoom(const Pattern& left, const Pattern& right, int after) {
  const std::int32_t n = std::min(left.offsetCount, right.offsetCount);
  return offsetStack_.Room(static_cast<std::size_t>(std::max(1, n + after)));
}

// The left occurrence at l continues into a right one exactly when l + delta is a right offset
// of the same sequence. Both runs ascend, so one walk along both finds every match, and an
// offset has at most one partner. The walk goes a stretch of left offsets at a time; after
// each, the pair is given up as soon as the common sequences left cannot reach `minSupport`.
Convolver::Merged Convolver::MergeBySets(const Pattern& left, const Pattern& right,
                                         std::int32_t delta, int keyLen, int words,
                                         int minSupport) {
  // Enough to give up early, few enough that a bound costs little beside the walk.
  constexpr std::int32_t kStretch = 64;
  const std::int32_t* positions = store_.positions.data();
  if (setBuffer_.size() < static_cast<std::size_t>(words)) {
    setBuffer_.resize(static_cast<std::size_t>(words));
    seen_.assign(static_cast<std::size_t>(words) * 32, 0);
  }
  std::int32_t* matches = MatchRoom(left, right, words + 7);
  ShiftedWalk walk{left.offsets, left.offsetCount, right.offsets, right.offsetCount, delta};
  // With a key, l + delta lies inside the left occurrence, so in its sequence; without one,
  // a partner past the sequence's end lies in another sequence.
  const bool checkEnds = keyLen == 0;
  // Where either pattern occurs at most once in a sequence, so do their matches: each is in a
  // sequence of its own, and none is looked up. The set of the sequences both patterns occur
  // in, between the first match's and the last one's, is then the combination's: a superset,
  // as sets are, where a sequence of each match's would cost a lookup a match.
  const bool ownSequences =
      !checkEnds && (left.seqCount == left.offsetCount || right.seqCount == right.offsetCount);
  // A match's sequence is marked by a store of its own, which waits on no other: a bit set
  // in a word would wait on the last match's. The matches ascend, and so do their sequences,
  // so those found are counted as the sequence changes.
  std::uint8_t* seen = seen_.data();
  int count = 0;
  int distinct = 0;
  std::int32_t last = -1;
  const auto mark = [&](std::int32_t seq) {
    seen[seq] = 1;
    distinct += static_cast<int>(seq != last);
    last = seq;
  };
  bool reachable = true;
  while (walk.i < walk.aCount && walk.j < walk.bCount) {
    const int written =
        MatchShifted(walk, std::min(walk.aCount, walk.i + kStretch), matches + count);
    const int end = count + written;
    if (checkEnds) {
      for (int k = count; k < end; ++k) {
        const std::int32_t l = matches[k];
        const std::int32_t seq = positions[l];
        if (l + delta >= store_.SequenceEnd(seq)) continue;
        matches[count++] = l;
        mark(seq);
      }
    } else if (ownSequences) {
      count = end;
      distinct = count;
    } else {
      for (; count < end; ++count) mark(positions[matches[count]]);
    }
    if (walk.i < walk.aCount && walk.j < walk.bCount) {
      // Matches from here on lie in sequences no earlier than those of both walks.
      const std::int32_t from = std::max(positions[walk.a[walk.i]], positions[walk.b[walk.j]]);
      if (distinct + CommonFrom(from) < minSupport) {
        reachable = false;
        break;
      }
    }
  }
  // The marks go into the set eight at a time, and are cleared for the next merge.
  std::int32_t* found = setBuffer_.data();
  std::fill(found, found + words, 0);
  if (ownSequences) {
    if (count > 0 && reachable) {
      CommonBetween(left, right, positions[matches[0]], positions[matches[count - 1]], words,
                    found);
    }
  } else if (count > 0) {
    const auto first = static_cast<std::size_t>(positions[matches[0]]) / 32;
    for (std::size_t w = first; w <= static_cast<std::size_t>(last) / 32; ++w) {
      std::uint32_t bits = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        std::uint64_t marks;
        std::memcpy(&marks, seen + w * 32 + b * 8, sizeof marks);
        // The byte at the lowest address is the least significant.
        if constexpr (std::endian::native == std::endian::big) marks = __builtin_bswap64(marks);
        bits |= LowBitsOfBytes(marks) << (b * 8);
      }
      found[w] = static_cast<std::int32_t>(bits);
      std::fill(seen + w * 32, seen + w * 32 + 32, 0);
    }
  }
  if (!reachable) return {};
  return {matches, count, distinct};
}

// Without sets, when the key is not empty: a left occurrence lies in one sequence and l + delta
// inside it, so a match needs no sequence check. Sequence numbers are read only where a run
// enters the next sequence, which the bounds of the current one tell. A pair that cannot reach
// MinSupport any more is given up early (what is left: the offsets on either side, and under
// -v the left sequences from here on).
Convolver::Merged Convolver::MergeInSequence(const Pattern& left, const Pattern& right,
                                             std::int32_t delta, int minSupport) {
  const std::int32_t* positions = store_.positions.data();
  const std::int32_t* starts = store_.seqStartIndex.data();
  const std::int32_t* lens = store_.seqLen.data();
  const std::int32_t* lo = left.offsets;
  const std::int32_t* ro = right.offsets;
  const std::int32_t ln = left.offsetCount;
  const std::int32_t rn = right.offsetCount;
  const bool bySequences = flags_.bySequences;
  std::int32_t* matches = MatchRoom(left, right, 0);
  std::int32_t li = 0;
  std::int32_t ri = 0;
  int count = 0;
  int distinct = 0;
  std::int32_t matchEnd = -1;  // end of the sequence of the last match
  int leftSeqsLeft = left.seqCount;
  std::int32_t leftEnd = 0;
  if (ln > 0) {
    const std::int32_t s = positions[lo[0]];
    leftEnd = starts[s] + lens[s];
  }
  while (li < ln && ri < rn) {
    const std::int32_t l = lo[li];
    const std::int32_t r = ro[ri];
    if (l + delta > r) {
      ++ri;
      continue;
    }
    if (l + delta == r) {
      ++ri;
      matches[count++] = l;
      if (l >= matchEnd) {
        ++distinct;
        const std::int32_t s = positions[l];
        matchEnd = starts[s] + lens[s];
      }
    }
    if (++li < ln && lo[li] >= leftEnd) {
      const std::int32_t s = positions[lo[li]];
      leftEnd = starts[s] + lens[s];
      --leftSeqsLeft;
    }
    const int reachable = bySequences ? distinct + std::min(leftSeqsLeft, rn - ri)
                                      : count + std::min(ln - li, rn - ri);
    if (reachable < minSupport) return {};
  }
  return {matches, count, distinct};
}

// An empty key: l + delta may lie in the next sequence, so every match checks both.
Convolver::Merged Convolver::MergeAcrossSequences(const Pattern& left, const Pattern& right,
                                                  std::int32_t delta, int minSupport) {
  const std::int32_t* positions = store_.positions.data();
  const std::int32_t* lo = left.offsets;
  const std::int32_t* ro = right.offsets;
  const std::int32_t ln = left.offsetCount;
  const std::int32_t rn = right.offsetCount;
  std::int32_t* matches = MatchRoom(left, right, 0);
  std::int32_t li = 0;
  std::int32_t ri = 0;
  int count = 0;
  int distinct = 0;
  std::int32_t lastSeq = -1;
  int leftSeqsLeft = left.seqCount;
  std::int32_t leftSeq = ln > 0 ? positions[lo[0]] : -1;
  while (li < ln && ri < rn) {
    const std::int32_t l = lo[li];
    const std::int32_t r = ro[ri];
    if (l + delta > r) {
      ++ri;
      continue;
    }
    if (l + delta == r) {
      ++ri;
      const std::int32_t seq = positions[l];
      if (seq == positions[r]) {
        matches[count++] = l;
        if (seq != lastSeq) {
          ++distinct;
          lastSeq = seq;
        }
      }
    }
    if (++li < ln && positions[lo[li]] != leftSeq) {
      leftSeq = positions[lo[li]];
      --leftSeqsLeft;
    }
    const int reachable = flags_.bySequences ? distinct + std::min(leftSeqsLeft, rn - ri)
                                             : count + std::min(ln - li, rn - ri);
    if (reachable < minSupport) return {};
  }
  return {matches, count, distinct};
}

void Convolver::Glue(const Pattern& left, const Pattern& right, int keyLen) {
  const int lenL = velm::CharStrLength(left.symbols());
  const int lenR = velm::CharStrLength(right.symbols());
  const std::size_t need = static_cast<std::size_t>(lenL + lenR - keyLen) + 1;
  if (need > static_cast<std::size_t>(workRoom_) + 1) {
    // A combination longer than the room: the buffer grows instead of overrunning.
    workRoom_ = static_cast<int>(need * 2);
    workSymbols_.reset(new velm::CHAR[static_cast<std::size_t>(workRoom_) + 1]);
    work_.Adopt(workSymbols_.get(), workRoom_);
  }
  velm::CharStrCopy(work_.str, left.symbols());
  velm::CharStrCopy(work_.str + lenL, right.symbols() + keyLen);
}

void Convolver::Trace(const Pattern& left, const Pattern& right, bool accepted, int support) {
  std::ostream& os = *diagnosis_.trace();
  const bool bySeq = flags_.bySequences;
  os << "\nConvolve(): \n\tPatterns: --(";
  velm::CharStrPrint(os, left.symbols()) << ", " << Figure(left, bySeq) << ")--, --(";
  velm::CharStrPrint(os, right.symbols()) << ", " << Figure(right, bySeq) << ")--";
  os << (accepted ? "\n\tOK!!! New pattern: -- " : "\n\tNNNNNOK.... Failed pattern: -- ");
  os << "(";
  velm::CharStrPrint(os, work_.symbols()) << ", " << support << ")";
  os.flush();
}

}  // namespace velmora
