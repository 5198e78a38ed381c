#include "convolve/key_verdicts.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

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

// Appends to `found` the pairs of the `countA` bitmaps of `a` with those of `b` that share
// `least` bits, some rows of `a` at a time. After each, `then` is called with where that step's
// pairs start in `found`; the search stops early, returning false, where it returns false.
template <typename Then>
bool PairsByRows(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                 std::size_t countB, std::size_t words, int least, Found& found, Then then) {
  constexpr std::size_t kRowsAtOnce = 64;
  for (std::size_t i = 0; i < countA; i += kRowsAtOnce) {
    const std::size_t from = found.size();
    PairsSharing(a + i * words, std::min(kRowsAtOnce, countA - i), b, countB, words, least, found);
    for (std::size_t c = from; c < found.size(); ++c) found[c] += std::uint64_t{i} << 32;
    if (!then(from)) return false;
  }
  return true;
}

// What the judgement reads of a pattern, which may lie across two cache lines.
void Prefetch(const Pattern& p) {
  __builtin_prefetch(&p.offsets);
  __builtin_prefetch(&p.length);
}

// Asks for a pattern's offsets, up to 1 KB of them. The draws read every one; a trailing
// pattern's lie apart from the others', and most runs are too short for the hardware to find.
[[gnu::always_inline]] inline void PrefetchOffsets(const Pattern& p) {
  const auto* o = reinterpret_cast<const char*>(p.offsets);
  const std::size_t bytes =
      std::min<std::size_t>(static_cast<std::size_t>(p.offsetCount) * 4, 1024);
  for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(o + b);
}

}  // namespace

bool KeyVerdicts::DrawPlaces(const DirEntry& leading, std::int32_t keyLen, Scratch& s,
                             std::size_t& words) const {
  if (s.marks.empty()) {
    s.marks.assign(store_->positions.size() / 64 + 1, 0);
    s.inUse.assign(s.marks.size() / 64 + 1, 0);
    s.placesBefore.resize(s.marks.size() + 8);
  }
  std::uint64_t* marks = s.marks.data();
  std::uint64_t* inUse = s.inUse.data();
  // The rows: the leading entry's patterns, whose key starts where they do, then the trailing
  // one's, whose key starts where their trailing key does. They lie scattered in memory, and
  // each is asked for ahead.
  const std::vector<Pattern*>& trailing = leading.twin->filed;
  s.rows.assign(leading.filed.begin(), leading.filed.end());
  s.rows.insert(s.rows.end(), trailing.begin(), trailing.end());
  std::size_t offsets = 0;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if (i + 8 < s.rows.size()) Prefetch(*s.rows[i + 8]);
    // And its sequence set, which the filter copies, from the record asked for before.
    if (i + 4 < s.rows.size()) __builtin_prefetch(s.rows[i + 4]->seqSet);
    offsets += static_cast<std::size_t>(s.rows[i]->offsetCount);
  }
  s.offsets = offsets;
  if (offsets == 0) return false;
  KeepRowsWithPartners(leading.filed.size(), s);
  const std::size_t rows = s.rows.size();
  const std::size_t rights = s.leadingRows;
  s.shifts.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) s.shifts[i] = i < rights ? 0 : s.rows[i]->length - keyLen;
  if (rights == 0 || rights == rows) {
    // No pair can combine.
    words = 0;
    return true;
  }
  // Only the places of the leading patterns are marked: a trailing pattern's elsewhere meet no
  // partner. The words in use are found by a look at every word of the marks where they are
  // fewer than the offsets, or else marked as the offsets are.
  const bool look = s.marks.size() <= offsets;
  std::uint32_t first = ~std::uint32_t{0};
  std::uint32_t last = 0;
  for (std::size_t r = 0; r < rights; ++r) {
    if (r + 3 < rights) PrefetchOffsets(*s.rows[r + 3]);
    const Pattern& p = *s.rows[r];
    if (p.offsetCount == 0) continue;
    const std::int32_t shift = s.shifts[r];
    first = std::min(first, static_cast<std::uint32_t>(p.offsets[0] + shift));
    last = std::max(last, static_cast<std::uint32_t>(p.offsets[p.offsetCount - 1] + shift));
    for (const std::int32_t o : p) {
      const auto cell = static_cast<std::uint32_t>(o + shift);
      marks[cell / 64] |= std::uint64_t{1} << (cell % 64);
      if (!look) inUse[cell / 4096] |= std::uint64_t{1} << (cell / 64 % 64);
    }
  }
  // The words in use, in order, and the places before each.
  s.used.clear();
  std::uint32_t places = 0;
  const auto use = [&](std::uint32_t w) {
    s.used.push_back(w);
    s.placesBefore[w] = places;
    places += static_cast<std::uint32_t>(std::popcount(marks[w]));
  };
  if (look) {
    s.used.resize(last / 64 - first / 64 + 17);
    s.used.resize(
        CountPlaces(marks, first / 64, last / 64, s.placesBefore.data(), s.used.data(), places));
  } else {
    for (std::uint32_t u = first / 4096; u <= last / 4096; ++u) {
      for (std::uint64_t bits = inUse[u]; bits != 0; bits &= bits - 1) {
        use(u * 64 + static_cast<std::uint32_t>(std::countr_zero(bits)));
      }
      inUse[u] = 0;
    }
  }
  words = (places + 63) / 64;
  const bool affordable = places > 0 && rows * words * 8 <= offsets * sizeof(std::int32_t);
  if (affordable) {
    // Each pattern's bitmap over the places.
    // Cleared whole: rows that cleared the words they skip took a test at every offset, which
    // cost more than this does (on fly, 1.5 ms of the judgement's 300 on one thread).
    s.bitmaps.assign(rows * words, 0);
    const std::uint32_t* before = s.placesBefore.data();
    std::uint64_t* row = s.bitmaps.data();
    if (s.placeBytes.size() < words * 64) s.placeBytes.resize(words * 64);
    for (std::size_t r = 0; r < rows; ++r, row += words) {
      if (r + 3 < rows) PrefetchOffsets(*s.rows[r + 3]);
      const Pattern& p = *s.rows[r];
      const auto n = static_cast<std::size_t>(p.offsetCount);
      if (s.places.size() < n + 16) s.places.resize(n + 16);
      // A trailing pattern's cells that are no place are left out.
      const std::size_t count =
          PlacesOf(p.offsets, n, s.shifts[r], marks, before, r >= rights, s.places.data());
      SetPlaces(s.places.data(), count, words, s.placeBytes.data(), row);
    }
  }
  return affordable;
}

// Under support by sequences, a pair meets only in the sequences both patterns' sets hold. A
// pattern without a partner in enough of them takes no part: its row is left out, where the
// sets, compared many pairs at a step, cost less than the offsets would to draw. The pairs
// whose sets pass are kept, as the rows are left: only they need their bitmaps compared.
void KeyVerdicts::KeepRowsWithPartners(std::size_t leadingRows, Scratch& s) const {
  const std::size_t rows = s.rows.size();
  const auto setWords =
      static_cast<std::size_t>(SeqSetWords(bySequences_, store_->numSequences, least_));
  const std::size_t words = (setWords + 1) / 2;  // of 64 bits
  const std::size_t trailingRows = rows - leadingRows;
  // Comparing a pair's sets costs, in eighths of an offset drawn, about one a word where a
  // step compares several pairs, and eight more where it compares one.
  const std::size_t perPair = words <= 2 ? words : words + 8;
  s.setPairs.clear();
  s.pairsListed = false;
  const bool filtered = setWords > 0 && leadingRows * trailingRows * perPair <= 8 * s.offsets &&
                        std::all_of(s.rows.begin(), s.rows.end(),
                                    [](const Pattern* p) { return p->seqSet != nullptr; });
  s.filedAt.resize(rows);
  if (!filtered) {
    for (std::size_t i = 0; i < rows; ++i) {
      s.filedAt[i] = static_cast<std::uint32_t>(i < leadingRows ? i : i - leadingRows);
    }
    s.leadingRows = leadingRows;
    return;
  }
  s.sets.assign(rows * words, 0);
  for (std::size_t i = 0; i < rows; ++i) {
    std::memcpy(s.sets.data() + i * words, s.rows[i]->seqSet, setWords * sizeof(std::int32_t));
  }
  // Each row kept takes the next place on its side. The pairs are found some rows at a time,
  // and listed while they take no more room than the key's offsets.
  constexpr std::uint32_t kLeft = ~std::uint32_t{0};
  s.kept.assign(rows, kLeft);
  s.pairsListed = true;
  PairsByRows(s.sets.data(), leadingRows, s.sets.data() + leadingRows * words, trailingRows, words,
              least_, s.setPairs, [&](std::size_t from) {
                for (std::size_t c = from; c < s.setPairs.size(); ++c) {
                  s.kept[s.setPairs[c] >> 32] = 0;
                  s.kept[leadingRows + (s.setPairs[c] & 0xffffffffu)] = 0;
                }
                s.pairsListed = s.pairsListed && s.setPairs.size() * 2 <= s.offsets;
                if (!s.pairsListed) s.setPairs.clear();
                return true;
              });
  std::size_t n = 0;
  s.leadingRows = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    if (s.kept[i] == kLeft) continue;
    s.kept[i] = static_cast<std::uint32_t>(i < leadingRows ? n : n - s.leadingRows);
    s.rows[n] = s.rows[i];
    s.filedAt[n] = static_cast<std::uint32_t>(i < leadingRows ? i : i - leadingRows);
    s.leadingRows += i < leadingRows ? 1 : 0;
    ++n;
  }
  s.rows.resize(n);
  s.filedAt.resize(n);
  for (std::uint64_t& pair : s.setPairs) {
    pair = std::uint64_t{s.kept[pair >> 32]} << 32 | s.kept[leadingRows + (pair & 0xffffffffu)];
  }
}

void KeyVerdicts::SequenceStarts(std::size_t words, Scratch& s) const {
  s.starts.assign(words, 0);
  WithSequenceLookup(*store_, [&](auto sequenceOf) {
    std::int32_t last = -1;
    std::size_t place = 0;
    for (const std::uint32_t w : s.used) {
      for (std::uint64_t m = s.marks[w]; m != 0; m &= m - 1, ++place) {
        const std::int32_t seq =
            sequenceOf(static_cast<std::int32_t>(w * 64 + std::countr_zero(m)));
        s.starts[place / 64] |= static_cast<std::uint64_t>(seq != last) << (place % 64);
        last = seq;
      }
    }
  });
}

void KeyVerdicts::ClearMarks(Scratch& s) {
  for (const std::uint32_t w : s.used) s.marks[w] = 0;
  s.used.clear();
}

bool KeyVerdicts::JudgeKeyAnywhere(const DirEntry& leading, Scratch& s, Found& found) const {
  const auto keyLen = static_cast<std::int32_t>(velm::CharStrLength(leading.str));
  if (keyLen == 0) return false;
  std::size_t words = 0;
  // The marks stay set until the places' sequences, where needed, are read from them.
  const bool drawn = DrawPlaces(leading, keyLen, s, words);
  const auto done = [&](bool judged) {
    ClearMarks(s);
    return judged;
  };
  if (!drawn) return done(false);
  const std::size_t rights = s.leadingRows;
  const std::size_t lefts = s.rows.size() - rights;
  // The verdicts take no more than a quarter of the room of the key's offsets: a key where more
  // pairs may pass is left to the expansion, which merges each that passes anyway. The pairs
  // are found some rows at a time, to give up early.
  const std::size_t most = s.offsets * sizeof(std::int32_t) / sizeof(std::uint64_t) / 4;
  s.candidates.clear();
  // Only the pairs whose sets passed can share enough places: where they are few, they alone
  // are compared.
  if (s.pairsListed && s.setPairs.size() * 2 <= rights * lefts) {
    ListedPairsSharing(s.bitmaps.data(), s.bitmaps.data() + rights * words, words, least_,
                       s.setPairs, s.candidates);
    if (s.candidates.size() > most) return done(false);
  } else if (!PairsByRows(s.bitmaps.data(), rights, s.bitmaps.data() + rights * words, lefts, words,
                          least_, s.candidates,
                          [&](std::size_t) { return s.candidates.size() <= most; })) {
    return done(false);
  }
  // Matches count occurrences; where support counts sequences, those of the matches count.
  if (bySequences_ && !s.candidates.empty()) SequenceStarts(words, s);
  for (const std::uint64_t pair : s.candidates) {
    if (bySequences_) {
      const std::uint64_t* a = s.bitmaps.data() + (pair >> 32) * words;
      const std::uint64_t* b = s.bitmaps.data() + (rights + (pair & 0xffffffffu)) * words;
      if (SequencesHeld(a, b, s.starts.data(), words) < least_) continue;
    }
    // As filed in the entries.
    found.push_back(std::uint64_t{s.filedAt[pair >> 32]} << 32 |
                    s.filedAt[rights + (pair & 0xffffffffu)]);
  }
  return done(true);
}

// Bitmaps are drawn and ranked by popcounts of masked words: where the machine has the
// instructions, a copy of the whole judgement is built for them.
#ifdef VELMORA_X86_KERNELS
__attribute__((target("popcnt,bmi,bmi2"), flatten)) bool KeyVerdicts::JudgeKeyWithBmi2(
    const DirEntry& leading, Scratch& s, Found& found) const {
  return JudgeKeyAnywhere(leading, s, found);
}
#endif

bool KeyVerdicts::JudgeKey(const DirEntry& leading, Scratch& s, Found& found) const {
#ifdef VELMORA_X86_KERNELS
  if (HasPopcntBmi2()) return JudgeKeyWithBmi2(leading, s, found);
#endif
  return JudgeKeyAnywhere(leading, s, found);
}

KeyVerdicts::KeyVerdicts(Directories& directories, std::span<Pattern* const> seeds,
                         const SequenceStore& store, bool bySequences, int minSupport, int threads)
    : store_(&store), bySequences_(bySequences), least_(std::max(minSupport, 1)) {
  // The keys with partners on both sides, by their entry of patterns filed by leading key.
  std::vector<DirEntry*> keys;
  for (DirEntry* e : directories.entries) {
    if (e->twin != nullptr && !e->filed.empty() && e->filed[0]->filedIn[0] == e) {
      keys.push_back(e);
    }
  }
  std::vector<Found> found(keys.size());
  judged_.assign(2 * seeds.size(), 0);
  // Trailing patterns a key asks for ahead of its judgement.
  constexpr std::size_t kAhead = 64;
  // Keys differ much in their cost, and the costly ones lie together: threads take runs of
  // keys as they come free.
  constexpr std::size_t kRun = 64;
  std::atomic<std::size_t> next{0};
  const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                                  (keys.size() + kRun - 1) / kRun);
  // Not cleared: the judged seeds' cells are written by their keys, on the threads that judge
  // them, and the others are not read.
  begin_.resize(2 * seeds.size() + 1);
  begin_[0] = 0;
  std::atomic<std::size_t> triedAll{0};
  std::atomic<std::size_t> passedAll{0};
  ParallelFor(parts, threads, 1, [&](std::size_t, std::size_t) {
    Scratch scratch;
    std::size_t tried = 0;
    std::size_t passed = 0;
    for (;;) {
      const std::size_t begin = next.fetch_add(kRun, std::memory_order_relaxed);
      if (begin >= keys.size()) break;
      const std::size_t end = std::min(keys.size(), begin + kRun);
      for (std::size_t k = begin; k < end; ++k) {
        // The trailing patterns lie scattered in memory (the leading ones follow each other, as
        // the scan made them): what the next keys read of them is asked for some keys ahead,
        // each step from what an earlier one asked for.
        if (k + 5 < end) __builtin_prefetch(keys[k + 5]);
        if (k + 4 < end) {
          __builtin_prefetch(keys[k + 4]->twin);
          __builtin_prefetch(keys[k + 4]->filed.data());
        }
        if (k + 3 < end) __builtin_prefetch(keys[k + 3]->twin->filed.data());
        if (k + 2 < end) {
          const std::vector<Pattern*>& filed = keys[k + 2]->twin->filed;
          for (std::size_t i = 0; i < std::min(kAhead, filed.size()); ++i) Prefetch(*filed[i]);
        }
        if (k + 1 < end) {
          const std::vector<Pattern*>& filed = keys[k + 1]->twin->filed;
          for (std::size_t i = 0; i < std::min(kAhead, filed.size()); ++i) {
            PrefetchOffsets(*filed[i]);
          }
        }
        // A key's seeds are marked here, where their records were just read. A seed is filed
        // in one leading entry and one trailing one: each key marks its own, and counts their
        // words of verdicts into the cell past each slot, where the sums below start from.
        DirEntry& leading = *keys[k];
        if (!JudgeKey(leading, scratch, found[k])) continue;
        leading.judged = leading.twin->judged = true;
        for (const Pattern* p : leading.filed) {
          judged_[Slot(*p, 0)] = 1;
          begin_[Slot(*p, 0) + 1] = 0;
        }
        for (const Pattern* p : leading.twin->filed) {
          judged_[Slot(*p, 1)] = 1;
          begin_[Slot(*p, 1) + 1] = 0;
        }
        for (const std::uint64_t pair : found[k]) {
          const std::size_t i = pair >> 32;
          const std::size_t j = pair & 0xffffffffu;
          std::size_t& right = begin_[Slot(*leading.filed[i], 0) + 1];
          right = std::max(right, j / 64 + 1);
          std::size_t& left = begin_[Slot(*leading.twin->filed[j], 1) + 1];
          left = std::max(left, i / 64 + 1);
        }
        tried += leading.filed.size() * leading.twin->filed.size();
        passed += found[k].size();
      }
    }
    triedAll.fetch_add(tried, std::memory_order_relaxed);
    passedAll.fetch_add(passed, std::memory_order_relaxed);
  });
  tried_ = triedAll.load();
  passed_ = passedAll.load();

  // Each seed's passing partners, on both sides, in one table: a slot begins past the words
  // of those before it, where a seed not judged on a side has none.
  std::size_t sum = 0;
  for (std::size_t k = 0; k < judged_.size(); ++k) {
    sum += judged_[k] != 0 ? begin_[k + 1] : 0;
    begin_[k + 1] = sum;
  }
  // Each key sets its own seeds' words, which no other key's share.
  words_.assign(begin_.back(), 0);
  ParallelFor(keys.size(), threads, 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      if (found[k].empty()) continue;
      const std::vector<Pattern*>& rights = keys[k]->filed;
      const std::vector<Pattern*>& lefts = keys[k]->twin->filed;
      for (const std::uint64_t pair : found[k]) {
        const std::size_t i = pair >> 32;
        const std::size_t j = pair & 0xffffffffu;
        words_[begin_[Slot(*rights[i], 0)] + j / 64] |= std::uint64_t{1} << (j % 64);
        words_[begin_[Slot(*lefts[j], 1)] + i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
  });
}

}  // namespace velmora
