#include "convolve/key_verdicts.h"

#include <algorithm>
#include <bit>

#include "base/cpu.h"
#include "base/threads.h"
#include "convolve/count_kernels.h"
#include "convolve/orderings.h"
#include "input/sequence_store.h"

namespace velmora {
namespace {

// The pairs of one key that combine, as i << 32 | j: the i-th pattern filed by its leading key
// with the j-th filed by its trailing one.
using Found = std::vector<std::uint64_t>;

// What a thread reuses from key to key.
struct Scratch {
  std::vector<std::uint64_t> marks;         // a bit per cell where the key starts, in some pattern
  std::vector<std::uint64_t> inUse;         // a bit per word of marks with one set
  std::vector<std::uint32_t> placesBefore;  // per word of marks in use
  std::vector<std::uint32_t> used;          // the words of marks in use, ascending
  std::vector<std::int32_t> sequenceOf;     // per place, its sequence
  std::vector<std::int32_t> shifts;         // per trailing pattern, where its key starts
  std::vector<std::uint64_t> bitmaps;
  Found candidates;
};

struct Judging {
  const SequenceStore& store;
  bool bySequences;
  int least;  // matches, or their sequences
};

// What the judgement reads of a pattern, which may lie across two cache lines.
void Prefetch(const Pattern& p) {
  __builtin_prefetch(&p.offsets);
  __builtin_prefetch(&p.length);
}

// The sequences of the places both bitmaps hold; places ascend, and so do their sequences.
int Sequences(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
              const std::int32_t* sequenceOf) {
  int distinct = 0;
  std::int32_t last = -1;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = a[w] & b[w]; bits != 0; bits &= bits - 1) {
      const std::int32_t seq =
          sequenceOf[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
      distinct += static_cast<int>(seq != last);
      last = seq;
    }
  }
  return distinct;
}

// Judges the pairs of `leading`'s patterns (right partners, whose key starts where they do)
// with its twin's (left ones, whose key starts where their trailing key does) into `found`;
// false where their bitmaps would take more room than their offsets.
bool JudgeKeyAnywhere(const Judging& j, const DirEntry& leading, Scratch& s, Found& found) {
  const DirEntry& trailing = *leading.twin;
  const auto keyLen = static_cast<std::int32_t>(velm::CharStrLength(leading.str));
  if (keyLen == 0) return false;
  if (s.marks.empty()) {
    s.marks.assign(j.store.positions.size() / 64 + 1, 0);
    s.inUse.assign(s.marks.size() / 64 + 1, 0);
    s.placesBefore.resize(s.marks.size());
  }
  std::uint64_t* marks = s.marks.data();
  std::uint64_t* inUse = s.inUse.data();
  std::size_t offsets = 0;
  std::uint32_t first = ~std::uint32_t{0};
  std::uint32_t last = 0;
  const auto mark = [&](const Pattern& p, std::int32_t shift) {
    if (p.offsetCount == 0) return;
    offsets += static_cast<std::size_t>(p.offsetCount);
    first = std::min(first, static_cast<std::uint32_t>(p.offsets[0] + shift));
    last = std::max(last, static_cast<std::uint32_t>(p.offsets[p.offsetCount - 1] + shift));
    for (const std::int32_t o : p) {
      const auto cell = static_cast<std::uint32_t>(o + shift);
      marks[cell / 64] |= std::uint64_t{1} << (cell % 64);
      inUse[cell / 4096] |= std::uint64_t{1} << (cell / 64 % 64);
    }
  };
  // The patterns lie scattered in memory: each is asked for ahead, and its symbols and offsets
  // once it has come, the trailing ones following on the leading ones.
  const std::size_t rights = leading.filed.size();
  const std::size_t rows = rights + trailing.filed.size();
  const auto patternAt = [&](std::size_t i) {
    return i < rights ? leading.filed[i] : trailing.filed[i - rights];
  };
  const auto ahead = [&](std::size_t i) {
    if (i + 8 < rows) Prefetch(*patternAt(i + 8));
    if (i + 4 < rows) __builtin_prefetch(patternAt(i + 4)->offsets);
  };
  for (std::size_t i = 0; i < rights; ++i) {
    ahead(i);
    mark(*leading.filed[i], 0);
  }
  s.shifts.resize(trailing.filed.size());
  for (std::size_t i = 0; i < trailing.filed.size(); ++i) {
    ahead(rights + i);
    s.shifts[i] = trailing.filed[i]->length - keyLen;
    mark(*trailing.filed[i], s.shifts[i]);
  }
  if (offsets == 0) return false;
  // The words in use, in order, and the places before each.
  s.used.clear();
  std::uint32_t places = 0;
  for (std::uint32_t u = first / 4096; u <= last / 4096; ++u) {
    for (std::uint64_t bits = inUse[u]; bits != 0; bits &= bits - 1) {
      const std::uint32_t w = u * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
      s.used.push_back(w);
      s.placesBefore[w] = places;
      places += static_cast<std::uint32_t>(std::popcount(marks[w]));
    }
    inUse[u] = 0;
  }
  const std::size_t words = (places + 63) / 64;
  const bool affordable = rows * words * 8 <= offsets * sizeof(std::int32_t);
  if (affordable) {
    // Each pattern's bitmap over the places. Offsets ascend, and so do their places: the bits
    // are gathered in a register for as long as they fall in one word.
    s.bitmaps.assign(rows * words, 0);
    const std::uint32_t* before = s.placesBefore.data();
    std::uint64_t* row = s.bitmaps.data();
    const auto draw = [&](const Pattern& p, std::int32_t shift) {
      std::size_t word = 0;
      std::uint64_t bits = 0;
      for (const std::int32_t o : p) {
        const auto cell = static_cast<std::uint32_t>(o + shift);
        const std::uint64_t below = marks[cell / 64] & ((std::uint64_t{1} << (cell % 64)) - 1);
        const std::size_t place =
            before[cell / 64] + static_cast<std::size_t>(std::popcount(below));
        if (place / 64 != word) {
          row[word] |= bits;
          word = place / 64;
          bits = 0;
        }
        bits |= std::uint64_t{1} << (place % 64);
      }
      row[word] |= bits;
      row += words;
    };
    for (const Pattern* p : leading.filed) draw(*p, 0);
    for (std::size_t i = 0; i < trailing.filed.size(); ++i) draw(*trailing.filed[i], s.shifts[i]);
    s.candidates.clear();
    PairsSharing(s.bitmaps.data(), rights, s.bitmaps.data() + rights * words, trailing.filed.size(),
                 words, j.least, s.candidates);
    // The places' sequences, where pairs with enough matches need them.
    if (j.bySequences && !s.candidates.empty()) {
      s.sequenceOf.clear();
      WithSequenceLookup(j.store, [&](auto sequenceOf) {
        for (const std::uint32_t w : s.used) {
          for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
            const auto cell = static_cast<std::int32_t>(w * 64 + std::countr_zero(bits));
            s.sequenceOf.push_back(sequenceOf(cell));
          }
        }
      });
    }
  }
  for (const std::uint32_t w : s.used) marks[w] = 0;
  if (!affordable) return false;

  // Matches count occurrences; where support counts sequences, those of the matches count.
  for (const std::uint64_t pair : s.candidates) {
    if (j.bySequences) {
      const std::uint64_t* a = s.bitmaps.data() + (pair >> 32) * words;
      const std::uint64_t* b = s.bitmaps.data() + (rights + (pair & 0xffffffffu)) * words;
      if (Sequences(a, b, words, s.sequenceOf.data()) < j.least) continue;
    }
    found.push_back(pair);
  }
  std::sort(found.begin(), found.end());
  return true;
}

// Bitmaps are drawn and ranked by popcounts: where the machine has the instruction, a copy
// of the whole judgement is built for it.
#ifdef VELMORA_X86_KERNELS
__attribute__((target("popcnt"), flatten)) bool JudgeKeyWithPopcnt(const Judging& j,
                                                                   const DirEntry& leading,
                                                                   Scratch& s, Found& found) {
  return JudgeKeyAnywhere(j, leading, s, found);
}
#endif

bool JudgeKey(const Judging& j, const DirEntry& leading, Scratch& s, Found& found) {
#ifdef VELMORA_X86_KERNELS
  if (HasPopcnt()) return JudgeKeyWithPopcnt(j, leading, s, found);
#endif
  return JudgeKeyAnywhere(j, leading, s, found);
}

}  // namespace

KeyVerdicts::KeyVerdicts(Directories& directories, std::span<Pattern* const> seeds,
                         const SequenceStore& store, bool bySequences, int minSupport,
                         int threads) {
  // The keys with partners on both sides, by their entry of patterns filed by leading key.
  std::vector<DirEntry*> keys;
  for (DirEntry* e : directories.entries) {
    if (e->twin != nullptr && !e->filed.empty() && e->filed[0]->filedIn[0] == e) {
      keys.push_back(e);
    }
  }
  std::vector<Found> found(keys.size());
  std::vector<std::uint8_t> judged(keys.size(), 0);
  const Judging judging{store, bySequences, std::max(minSupport, 1)};
  ParallelFor(keys.size(), threads, 64, [&](std::size_t begin, std::size_t end) {
    Scratch scratch;
    for (std::size_t k = begin; k < end; ++k) {
      // The next keys' entries, lists and first patterns, each from what an earlier step
      // asked for.
      if (k + 4 < end) __builtin_prefetch(keys[k + 4]);
      if (k + 3 < end) {
        __builtin_prefetch(keys[k + 3]->twin);
        __builtin_prefetch(keys[k + 3]->filed.data());
      }
      if (k + 2 < end) {
        __builtin_prefetch(keys[k + 2]->twin->filed.data());
        const std::vector<Pattern*>& filed = keys[k + 2]->filed;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, filed.size()); ++i) {
          Prefetch(*filed[i]);
        }
      }
      if (k + 1 < end) {
        const std::vector<Pattern*>& filed = keys[k + 1]->twin->filed;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, filed.size()); ++i) {
          Prefetch(*filed[i]);
        }
      }
      judged[k] = static_cast<std::uint8_t>(JudgeKey(judging, *keys[k], scratch, found[k]));
    }
  });

  // Each seed's passing partners, on both sides, in one table.
  judged_.assign(2 * seeds.size(), 0);
  std::vector<std::size_t> words(2 * seeds.size() + 1, 0);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (judged[k] == 0) continue;
    DirEntry& leading = *keys[k];
    DirEntry& trailing = *leading.twin;
    leading.judged = trailing.judged = true;
    tried_ += leading.filed.size() * trailing.filed.size();
    passed_ += found[k].size();
    for (const Pattern* p : leading.filed) judged_[Slot(*p, 0)] = 1;
    for (const Pattern* p : trailing.filed) judged_[Slot(*p, 1)] = 1;
    for (const std::uint64_t pair : found[k]) {
      const std::size_t i = pair >> 32;
      const std::size_t j = pair & 0xffffffffu;
      std::size_t& right = words[Slot(*leading.filed[i], 0)];
      right = std::max(right, j / 64 + 1);
      std::size_t& left = words[Slot(*trailing.filed[j], 1)];
      left = std::max(left, i / 64 + 1);
    }
  }
  begin_.resize(words.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    begin_[k] = at;
    at += words[k];
  }
  words_.assign(at, 0);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (const std::uint64_t pair : found[k]) {
      const std::size_t i = pair >> 32;
      const std::size_t j = pair & 0xffffffffu;
      words_[begin_[Slot(*keys[k]->filed[i], 0)] + j / 64] |= std::uint64_t{1} << (j % 64);
      words_[begin_[Slot(*keys[k]->twin->filed[j], 1)] + i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
}

}  // namespace velmora
