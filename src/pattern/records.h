#pragma once
// Pattern and DirEntry, the records every phase after loading works on, each from a pool of
// its own. A Pattern is owned by the list node named in `holder` (a SampleList or PatternStack
// node); directory nodes only refer to it. Its offsets are a run of position-table indexes in
// the OffsetStack, which whoever drops the pattern gives back.

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "velm/list.h"
#include "velm/pool.h"
#include "velm/symbol_string.h"

namespace velmora {

class DirEntry;
class Pattern;
using PatternList = velm::List<Pattern>;
using PatternNode = velm::ListNode<Pattern>;

class Pattern : public velm::String {
 public:
  static constexpr const char* kPoolName =
      "velm_Classes: void *Pattern::operator new (unsigned int)";

  /// A copy of `symbols`, with no offsets and every other member 0.
  explicit Pattern(const velm::CHAR* symbols) : String(symbols) {}
  /// Room for `capacity` symbols, holding the empty string.
  explicit Pattern(int capacity) : String(capacity) {}
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() = default;

  const velm::CHAR* symbols() const { return str; }
  int support() const { return offsetCount; }
  const std::int32_t* begin() const { return offsets; }
  const std::int32_t* end() const { return offsets + offsetCount; }

  using Pool = velm::Pool<Pattern, 1024>;
  static void* operator new(std::size_t) { return Pool::Acquire(); }
  static void operator delete(void* p) noexcept { Pool::Release(p); }

  // Position-table indexes of the first symbol of each occurrence, ascending.
  std::int32_t* offsets = nullptr;
  std::int32_t offsetCount = 0;
  std::int32_t offsetRoom = 0;  // what the run took in the OffsetStack
  // Under -v with few sequences: a bit per sequence the pattern may occur in (a superset),
  // kept in the run behind the offsets. It bounds a combination's support before any merge.
  std::int32_t* seqSet = nullptr;
  int seqCount = 0;
  PatternNode* holder = nullptr;
  std::int32_t resumeIndex = -1;  // the index (as filed) of the partner last tried
  // Elementary patterns only: the place in the SampleList's order, and its two entries ([0]
  // by leading key, [1] by trailing key) with its index among the patterns filed there. The
  // twin of the first holds its left partners, the twin of the second its right ones. A grown
  // pattern is filed nowhere, but its keys are those of the elementary patterns it begins and
  // ends with: filedIn holds their entries, and filedAt stays -1.
  std::int32_t seedIndex = -1;
  std::int32_t filedAt[2] = {-1, -1};
  DirEntry* filedIn[2] = {nullptr, nullptr};
  int suffixPhase = 0;
  int gapSum = 0;
  // An elementary pattern's other signature numbers, known from when it was made: its offsets
  // never change after, and the maximality checks then read none of them. firstSeq -1: not
  // known. Whatever sets a pattern's offsets forgets them.
  struct {
    std::int32_t firstSeq = -1;
    std::int32_t lastSeq = 0;
    std::int32_t firstGap = 0;
    std::int32_t lastGap = 0;
  } known;
  std::int16_t prefixBrackets = 0;
  std::int16_t bracketCount = 0;
  // Elementary patterns only: the number of its symbols, known from when they were filed.
  std::int32_t length = 0;
  // Grown patterns: the elementary patterns they begin and end with, by seedIndex. Its key on
  // either side is theirs, and its occurrences of it are among theirs: so are its partners.
  std::int32_t endSeeds[2] = {-1, -1};
};

/// A directory entry: one key and the patterns filed under it, which it does not own.
class DirEntry : public velm::String {
 public:
  static constexpr const char* kPoolName =
      "velm_Classes: void *DirEntry::operator new (unsigned int)";

  explicit DirEntry(int capacity) : String(capacity) {}
  /// The key with just the room it needs, and no patterns (the source has none).
  /// The source is the search key with room for 399 symbols; a copy of that room would cost
  /// every entry 800 bytes.
  DirEntry(const DirEntry& other) : String(other.str) {}
  DirEntry& operator=(const DirEntry&) = delete;
  // The directories' search key is set by assigning a key string.
  using String::operator=;
  ~DirEntry() = default;

  /// The insertion log's form: the key.
  void LogTo(std::ostream& os) const;

  using Pool = velm::Pool<DirEntry, 2048>;
  static void* operator new(std::size_t) { return Pool::Acquire(); }
  static void operator delete(void* p) noexcept { Pool::Release(p); }

  std::vector<Pattern*> filed;  // the patterns as filed; never shortened, for readers aside
  // A bit per pattern as filed, cleared when it leaves the directories: walks pass over those
  // without a look at them. Only the expansion clears bits; other threads read them.
  std::unique_ptr<std::atomic<std::uint64_t>[]> present;
  // Their sketches, side by side in the same order, where the run draws them: a part of one
  // table, which the directories own.
  std::uint64_t* sketches = nullptr;

  /// The bits of `present` for the patterns filed at 64 w .. 64 w + 63.
  std::uint64_t Present(std::size_t w) const { return present[w].load(std::memory_order_relaxed); }
  /// Marks the pattern filed at `index` as gone.
  void Unfile(std::size_t index) {
    std::atomic<std::uint64_t>& word = present[index / 64];
    word.store(word.load(std::memory_order_relaxed) & ~(std::uint64_t{1} << (index % 64)),
               std::memory_order_relaxed);
  }
  DirEntry* twin = nullptr;  // the other directory's entry under the same key, if any
  // Its pairs were judged ahead with the twin's, all together: it keeps no sketches.
  bool judged = false;
};

class OffsetStack;

/// Copies `n` offsets into a new run on `stack`, which the pattern then owns. With `setWords`
/// above 0 the run also holds the pattern's sequence set, copied from `seqSet`.
void TakeOffsets(OffsetStack& stack, Pattern& p, const std::int32_t* offsets, std::int32_t n,
                 int setWords = 0, const std::int32_t* seqSet = nullptr);
/// The pattern takes `run` (its `n` offsets, then `setWords` words of its sequence set, where
/// setWords > 0) as it is, for a run kept elsewhere than on a stack.
void AdoptOffsets(Pattern& p, std::int32_t* run, std::int32_t n, int setWords);
/// Writes into `set` (`setWords` words, a bit per sequence) the sequences `seqs` of `n`
/// occurrences.
void FillSeqSet(std::int32_t* set, int setWords, const std::int32_t* seqs, std::int32_t n);
/// Gives the pattern's run back to `stack`; the pattern is left without offsets.
void GiveOffsets(OffsetStack& stack, Pattern& p);
/// `to` takes over `from`'s run without a copy; `from` is left without offsets.
void MoveOffsets(Pattern& from, Pattern& to);

/// Words of the sequence sets of a run: only support by sequences uses them. Up to 1,024
/// sequences a set costs at most 128 bytes a pattern; beyond, sets are kept where one takes at
/// most a quarter of the room of the least pattern's offsets (it occurs in `minSupport`
/// sequences at least), that is from a support of an eighth of the sequences. 0: no sets.
inline int SeqSetWords(bool bySequences, int numSequences, int minSupport) {
  if (!bySequences) return 0;
  const int words = (numSequences + 31) / 32;
  return numSequences <= 1024 || words <= minSupport / 4 ? words : 0;
}

/// The seven numbers a reported pattern is filed under.
struct SignatureFields {
  std::int32_t gapSum = 0;
  std::int32_t firstSeq = 0;
  std::int32_t lastSeq = 0;
  std::int32_t firstGap = 0;
  std::int32_t lastGap = 0;
  std::int32_t support = 0;
  std::int32_t seqCount = 0;
};

/// Reads the signature, caching gapSum; `positions` is the position table. One offset: both
/// gaps 0; none: all 0. Numbers the pattern knows are not read again.
SignatureFields GetSignature(Pattern& p, const std::int32_t* positions);
/// The signature of a pattern that knows it (known.firstSeq >= 0, some offsets).
SignatureFields KnownSignature(const Pattern& p);
/// The hash a signature is filed under.
std::uint64_t SignatureHash(const SignatureFields& f);
/// Has the pattern know its signature (for one whose offsets stay as they are).
void KnowSignature(Pattern& p, const std::int32_t* positions);
/// The same from numbers made elsewhere, from the offsets the pattern has.
void KnowSignature(Pattern& p, const SignatureFields& s);

/// Adds the classes among the first `convolutionLen` fixed symbols and in the whole pattern.
void CountBrackets(Pattern& p, int convolutionLen);

/// Writes the key into `buffer` (room for the pattern's length + 1) and returns it.
velm::CHAR* PrefixKey(const Pattern& p, int convolutionLen, velm::CHAR* buffer);
velm::CHAR* SuffixKey(const Pattern& p, int convolutionLen, velm::CHAR* buffer);

/// -1: a goes first, +1: b goes first, 0: neither. Compare shapes (where the dots stand).
int ComparePrefixWise(const Pattern& a, const Pattern& b);
int CompareSuffixWise(const Pattern& a, const Pattern& b);

}  // namespace velmora
