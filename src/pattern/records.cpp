/*
 * Passes runs of offsets between patterns and the OffsetStack, and works out from a pattern's
 * offsets and symbols the signature, keys and order it is filed and compared by. A run is one
 * block, the offsets first and the sequence set behind them, so both are taken, moved and given
 * back together. The functions that set or drop a run also put known.firstSeq to -1, which sends
 * the next GetSignature back to the offsets until KnowSignature stores the numbers again.
 */
#include "pattern/records.h"

#include <algorithm>

#include "pattern/offset_stack.h"

namespace velmora {

using velm::CHAR;
using velm::kDot;
using velm::kEnd;
using velm::kFirstClass;

void DirEntry::LogTo(std::ostream& os) const {
  os << "***\t";
  // An entry is logged as it is made, before any pattern is filed in it.
  velm::CharStrPrint(os, str) << "\n";
}

// A run the pattern already holds is overwritten, not given back: GiveOffsets has to come first.
void TakeOffsets(OffsetStack& stack, Pattern& p, const std::int32_t* offsets, std::int32_t n,
                 int setWords, const std::int32_t* seqSet) {
  // 5 offsets with 2 set words take 7 cells, and seqSet then points at cell 5.
  const std::size_t room = static_cast<std::size_t>(n) + static_cast<std::size_t>(setWords);
  p.offsets = stack.Room(room);
  std::copy(offsets, offsets + n, p.offsets);
  stack.Take(room);
  p.offsetCount = n;
  p.offsetRoom = static_cast<std::int32_t>(room);
  p.seqSet = nullptr;
  p.known.firstSeq = -1;
  if (setWords > 0) {
    p.seqSet = p.offsets + n;
    std::copy(seqSet, seqSet + setWords, p.seqSet);
  }
}

// Nothing is copied, so the run must outlive the pattern's use of it.
void AdoptOffsets(Pattern& p, std::int32_t* run, std::int32_t n, int setWords) {
  p.offsets = run;
  p.offsetCount = n;
  p.offsetRoom = n + setWords;
  p.seqSet = setWords > 0 ? run + n : nullptr;
  p.known.firstSeq = -1;
}

void FillSeqSet(std::int32_t* set, int setWords, const std::int32_t* seqs, std::int32_t n) {
  std::fill(set, set + setWords, 0);
  // The bits are gathered in a register for as long as they fall in one word, so that the
  // next occurrence's bit does not wait on the last one's store.
  std::uint32_t w = 0;
  std::uint32_t bits = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    const auto s = static_cast<std::uint32_t>(seqs[k]);
    // Sequences 3, 5 and 40: bits reaches 8 + 32 = 40, is stored in word 0 when 40 / 32 = 1 comes
    // up, and the last line stores 1 << 8 in word 1. Storing with OR lets a word come up again
    // later.
    if (s / 32 != w) {
      set[w] = static_cast<std::int32_t>(static_cast<std::uint32_t>(set[w]) | bits);
      w = s / 32;
      bits = 0;
    }
    bits |= std::uint32_t{1} << (s % 32);
  }
  if (n > 0) set[w] = static_cast<std::int32_t>(static_cast<std::uint32_t>(set[w]) | bits);
}

void GiveOffsets(OffsetStack& stack, Pattern& p) {
  // The room must be exactly what was taken, as the stack lowers its top only when the run ends
  // there.
  stack.Give(p.offsets, static_cast<std::size_t>(p.offsetRoom));
  p.offsets = p.seqSet = nullptr;
  p.offsetCount = p.offsetRoom = 0;
  p.known.firstSeq = -1;
}

void MoveOffsets(Pattern& from, Pattern& to) {
  to.offsets = from.offsets;
  to.offsetCount = from.offsetCount;
  to.offsetRoom = from.offsetRoom;
  to.seqSet = from.seqSet;
  to.known.firstSeq = -1;
  // Leaves one owner, so that the run is not given back twice; `from` and `to` must be different
  // patterns.
  from.offsets = from.seqSet = nullptr;
  from.offsetCount = from.offsetRoom = 0;
  from.known.firstSeq = -1;
}

SignatureFields GetSignature(Pattern& p, const std::int32_t* positions) {
  SignatureFields s;
  const std::int32_t n = p.offsetCount;
  if (n == 0) return s;
  if (p.known.firstSeq >= 0) return KnownSignature(p);
  s.support = n;
  s.seqCount = p.seqCount;
  const std::int32_t* o = p.offsets;
  // For ascending offsets the sum of consecutive distances is last minus first.
  if (p.gapSum == 0) p.gapSum = o[n - 1] - o[0];
  s.gapSum = p.gapSum;
  s.firstSeq = positions[o[0]];
  s.lastSeq = positions[o[n - 1]];
  // Offsets 10, 14 and 30 give gapSum 20, firstGap 4 and lastGap 16; with two offsets both gaps
  // are the same distance.
  if (n > 1) {
    s.firstGap = o[1] - o[0];
    s.lastGap = o[n - 1] - o[n - 2];
  }
  return s;
}

SignatureFields KnownSignature(const Pattern& p) {
  // Filled by place, so the order must stay that of SignatureFields' members; all are integers,
  // and a swap would still compile.
  return {p.gapSum,        p.known.firstSeq, p.known.lastSeq, p.known.firstGap,
          p.known.lastGap, p.offsetCount,    p.seqCount};
}

std::uint64_t SignatureHash(const SignatureFields& f) {
  std::uint64_t h = 0;
  for (const std::int32_t x :
       {f.gapSum, f.support, f.seqCount, f.firstSeq, f.lastSeq, f.firstGap, f.lastGap}) {
    h = (h ^ static_cast<std::uint32_t>(x)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

void KnowSignature(Pattern& p, const std::int32_t* positions) {
  // Without this GetSignature would return the old numbers instead of reading the offsets.
  p.known.firstSeq = -1;
  if (p.offsetCount == 0) return;
  KnowSignature(p, GetSignature(p, positions));
}

void KnowSignature(Pattern& p, const SignatureFields& s) {
  p.gapSum = s.gapSum;
  p.known = {s.firstSeq, s.lastSeq, s.firstGap, s.lastGap};
}

// No branch on the symbols: dots, characters and classes come in no order a guess would learn.
void CountBrackets(Pattern& p, int convolutionLen) {
  int fixed = 0;
  int brackets = 0;
  int prefixBrackets = 0;
  for (const CHAR* s = p.symbols(); *s != kEnd; ++s) {
    const int bracket = static_cast<int>(*s >= kFirstClass);
    brackets += bracket;
    // Tested before this symbol is counted: with convolutionLen 2, a character, a dot and two
    // classes give 2 brackets, 1 of them in the prefix.
    prefixBrackets += bracket & static_cast<int>(fixed < convolutionLen);
    fixed += static_cast<int>(*s != kDot);
  }
  p.bracketCount = static_cast<std::int16_t>(p.bracketCount + brackets);
  p.prefixBrackets = static_cast<std::int16_t>(p.prefixBrackets + prefixBrackets);
}

CHAR* PrefixKey(const Pattern& p, int convolutionLen, CHAR* buffer) {
  const CHAR* s = p.symbols();
  int i = 0;
  int fixed = 0;
  // With convolutionLen 2, "A.BC" gives "A.B"; a pattern with fewer fixed symbols is copied whole.
  while (fixed < convolutionLen && s[i] != kEnd) {
    if (s[i] != kDot) ++fixed;
    buffer[i] = s[i];
    ++i;
  }
  buffer[i] = kEnd;
  return buffer;
}

CHAR* SuffixKey(const Pattern& p, int convolutionLen, CHAR* buffer) {
  const CHAR* s = p.symbols();
  int start = velm::CharStrLength(s);
  int fixed = 0;
  // Walks back from the end: with convolutionLen 2, "AB.C" gives "B.C".
  while (fixed < convolutionLen && start > 0) {
    --start;
    if (s[start] != kDot) ++fixed;
  }
  return velm::CharStrCopy(buffer, s + start);
}

namespace {

// One aligned pair of symbols: a decided order, or 0 with the class tie noted in `tie`.
inline int CompareSymbols(CHAR a, CHAR b, int& tie) {
  if (a == b) return 0;
  if (b == kDot) return -1;
  if (a == kDot) return 1;
  // Only the first character-against-class pair sets the tie, and it counts only if the dots and
  // lengths decide nothing.
  if (tie == 0) {
    if (a < kFirstClass && b >= kFirstClass) tie = -1;
    if (a >= kFirstClass && b < kFirstClass) tie = 1;
  }
  return 0;
}

}  // namespace

int ComparePrefixWise(const Pattern& pa, const Pattern& pb) {
  const CHAR* a = pa.symbols();
  const CHAR* b = pb.symbols();
  int tie = 0;
  int i = 0;
  for (; a[i] != kEnd && b[i] != kEnd; ++i) {
    if (int r = CompareSymbols(a[i], b[i], tie); r != 0) return r;
  }
  // The shorter goes first: "AB" before "ABC".
  if (a[i] != kEnd) return 1;
  if (b[i] != kEnd) return -1;
  return tie;
}

int CompareSuffixWise(const Pattern& pa, const Pattern& pb) {
  const CHAR* a = pa.symbols();
  const CHAR* b = pb.symbols();
  int tie = 0;
  int i = velm::CharStrLength(a) - 1;
  int j = velm::CharStrLength(b) - 1;
  for (; i >= 0 && j >= 0; --i, --j) {
    if (int r = CompareSymbols(a[i], b[j], tie); r != 0) return r;
  }
  // Here the longer goes first if its next symbol is fixed, "ABC" before "BC", but last if that is
  // a dot, "BC" before "A.BC".
  if (i < 0 && j >= 0) return b[j] != kDot ? 1 : -1;
  if (j < 0 && i >= 0) return a[i] != kDot ? -1 : 1;
  return tie;
}

}  // namespace velmora
