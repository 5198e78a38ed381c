#include "convolve/sketches.h"

#include <algorithm>
#include <bit>

#include "base/cpu.h"
#include "convolve/count_kernels.h"
#include "convolve/set_count.h"
#include "input/sequence_store.h"
#include "pattern/records.h"

namespace velmora {
namespace {

// Stretch bits a sketch may hold: enough to refuse most pairs that share sequences but not
// places, few enough that a test reads a couple of cache lines.
constexpr int kStretchBits = 1024;
// More stretches than this per sequence refuse little more.
constexpr int kMostStretchesLog = 6;
// Blocks a count sketch may hold, in steps of the vector width. Fewer than the least would
// refuse too little to repay drawing them.
constexpr int kLeastBlocks = 64;
constexpr int kBlockStep = 32;

}  // namespace

SketchLayout::SketchLayout(const SequenceStore& store, bool bySequences, int convolutionLen,
                           int minSupport)
    : store_(&store) {
  const int n = store.numSequences;
  if (n == 0 || convolutionLen <= 0) return;
  // Without sets the occurrences bound the sequences too.
  if (SeqSetWords(bySequences, n, minSupport) == 0) {
    // A pattern has minSupport offsets at least, 4 bytes each: its two sketches (one per side)
    // take at most that room.
    const int blocks = std::min(kMostCountBlocks, 2 * minSupport) / kBlockStep * kBlockStep;
    if (blocks < kLeastBlocks) return;
    byOccurrences_ = true;
    stretchWords_ = static_cast<std::size_t>(blocks) / 8;
    // (position * scale) >> 32 stays below `blocks` for every position of the table.
    const auto cells = std::max<std::uint64_t>(store.positions.size(), 1);
    blockScale_ = (static_cast<std::uint64_t>(blocks) << 32) / cells;
    return;
  }
  setWords_ = static_cast<std::size_t>(n + 63) / 64;
  while (stretchesLog_ < kMostStretchesLog && (n << (stretchesLog_ + 1)) <= kStretchBits) {
    ++stretchesLog_;
  }
  // One stretch a sequence would only repeat the set, which the pair's merge tests first.
  if (stretchesLog_ == 0) {
    setWords_ = 0;
    return;
  }
  const int stretches = 1 << stretchesLog_;
  stretchWords_ = static_cast<std::size_t>(n * stretches + 63) / 64;
  for (int b = 0; b < 64; b += stretches) firstOfEach_ |= std::uint64_t{1} << b;
  scale_.resize(static_cast<std::size_t>(n));
  for (std::size_t s = 0; s < scale_.size(); ++s) {
    const auto len = static_cast<std::uint64_t>(std::max(store.seqLen[s], 1));
    // (place * scale) >> 32 stays below `stretches` for every place before len.
    scale_[s] = (static_cast<std::uint64_t>(stretches) << 32) / len;
  }
}

void SketchLayout::Draw(const Pattern& p, const Slot& first, const Slot& second) const {
  if (byOccurrences_) {
    DrawCounts(p, first, second);
    return;
  }
  std::uint64_t* sets[2];
  std::uint64_t* stretches[2];
  const Slot* slots[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    const Slot& slot = *slots[i];
    sets[i] = slot.table + slot.index * setWords_;
    stretches[i] = slot.table + slot.count * setWords_ + slot.index * stretchWords_;
    std::fill(sets[i], sets[i] + setWords_, 0);
    std::fill(stretches[i], stretches[i] + stretchWords_, 0);
  }
  // The set is the pattern's own where it keeps one (two of its words to one of ours).
  const bool ownSet = p.seqSet != nullptr;
  if (ownSet) {
    const auto* own = reinterpret_cast<const std::uint32_t*>(p.seqSet);
    const auto ownWords = static_cast<std::size_t>(store_->numSequences + 31) / 32;
    for (std::size_t w = 0; w < ownWords; ++w) {
      sets[0][w / 2] |= static_cast<std::uint64_t>(own[w]) << (w % 2 * 32);
    }
  }
  // Every offset is looked up on its own: the lookups overlap, where following the sequences
  // along would stall on a mispredicted branch at about every other offset. The stretch bits
  // are gathered in a register for as long as they fall in one word (they ascend), so that
  // the next offset's bit does not wait on the last one's store.
  const std::int32_t* starts = store_->seqStartIndex.data();
  const std::uint64_t* scale = scale_.data();
  const int stretchesLog = stretchesLog_;
  const std::int32_t shift0 = first.shift;
  const std::int32_t shift1 = second.shift;
  WithSequenceLookup(*store_, [&](auto sequenceOf) {
    std::uint64_t word0 = 0;
    std::uint64_t word1 = 0;
    std::uint64_t bits0 = 0;
    std::uint64_t bits1 = 0;
    for (const std::int32_t o : p) {
      const auto seq = static_cast<std::size_t>(sequenceOf(o));
      if (!ownSet) sets[0][seq / 64] |= std::uint64_t{1} << (seq % 64);
      const auto place = static_cast<std::uint64_t>(o - starts[seq]);
      const std::uint64_t base = seq << stretchesLog;
      const std::uint64_t bit0 =
          base + (((place + static_cast<std::uint64_t>(shift0)) * scale[seq]) >> 32);
      const std::uint64_t bit1 =
          base + (((place + static_cast<std::uint64_t>(shift1)) * scale[seq]) >> 32);
      if (bit0 / 64 != word0) {
        stretches[0][word0] |= bits0;
        word0 = bit0 / 64;
        bits0 = 0;
      }
      bits0 |= std::uint64_t{1} << (bit0 % 64);
      if (bit1 / 64 != word1) {
        stretches[1][word1] |= bits1;
        word1 = bit1 / 64;
        bits1 = 0;
      }
      bits1 |= std::uint64_t{1} << (bit1 % 64);
    }
    stretches[0][word0] |= bits0;
    stretches[1][word1] |= bits1;
  });
  if (sets[1] != sets[0]) std::copy(sets[0], sets[0] + setWords_, sets[1]);
}

// The counts go up to 255, which stands for any count from there.
void SketchLayout::DrawCounts(const Pattern& p, const Slot& first, const Slot& second) const {
  const auto bytes = stretchWords_ * 8;
  auto* counts0 = reinterpret_cast<std::uint8_t*>(first.table + first.index * stretchWords_);
  auto* counts1 = reinterpret_cast<std::uint8_t*>(second.table + second.index * stretchWords_);
  std::fill(counts0, counts0 + bytes, 0);
  std::fill(counts1, counts1 + bytes, 0);
  const std::uint64_t scale = blockScale_;
  const auto shift0 = static_cast<std::uint64_t>(first.shift);
  const auto shift1 = static_cast<std::uint64_t>(second.shift);
  // A slot given twice counts each offset once.
  if (counts0 == counts1) {
    for (const std::int32_t o : p) {
      std::uint8_t& c = counts0[((static_cast<std::uint64_t>(o) + shift0) * scale) >> 32];
      c = static_cast<std::uint8_t>(c + (c != 255));
    }
    return;
  }
  for (const std::int32_t o : p) {
    const auto place = static_cast<std::uint64_t>(o);
    std::uint8_t& c0 = counts0[((place + shift0) * scale) >> 32];
    c0 = static_cast<std::uint8_t>(c0 + (c0 != 255));
    std::uint8_t& c1 = counts1[((place + shift1) * scale) >> 32];
    c1 = static_cast<std::uint8_t>(c1 + (c1 != 255));
  }
}

PairBound SketchLayout::Shared(Sketch a, Sketch b, std::int32_t* shared) const {
  if (!byOccurrences_) return {};
  const auto* x = reinterpret_cast<const std::uint8_t*>(a.stretches);
  const auto* y = reinterpret_cast<const std::uint8_t*>(b.stretches);
  const std::size_t bytes = stretchWords_ * 8;
  if (!SharedPerGroup(x, y, bytes, shared)) return {};
  std::int32_t all = 0;
  for (std::size_t g = 0; g < bytes / kBlocksPerGroup; ++g) all += shared[g];
  return {nullptr, shared, all, blockScale_};
}

namespace {

// Each sequence's stretches (1 << kLog of them) folded into their lowest bit.
template <int kLog>
std::uint64_t Folded(std::uint64_t x) {
  if constexpr (kLog > 5) x |= x >> 32;
  if constexpr (kLog > 4) x |= x >> 16;
  if constexpr (kLog > 3) x |= x >> 8;
  if constexpr (kLog > 2) x |= x >> 4;
  if constexpr (kLog > 1) x |= x >> 2;
  return x | x >> 1;
}

template <int kLog>
void MeetableOf(SketchLayout::Sketch a, SketchLayout::Sketch b, std::size_t stretchWords,
                std::uint64_t firstOfEach, std::uint32_t* sequences, std::size_t words) {
  std::fill(sequences, sequences + words, 0);
  constexpr std::size_t kPerWord = 64 >> kLog;
  for (std::size_t w = 0; w < stretchWords; ++w) {
    std::uint64_t x = Folded<kLog>(a.stretches[w] & b.stretches[w]) & firstOfEach;
    if (x == 0) continue;
    const std::size_t firstSeq = w * kPerWord;
    if constexpr (kLog == 3) {
      sequences[firstSeq / 32] |= LowBitsOfBytes(x) << (firstSeq % 32);
    } else {
      for (; x != 0; x &= x - 1) {
        const std::size_t seq = firstSeq + (static_cast<std::size_t>(std::countr_zero(x)) >> kLog);
        sequences[seq / 32] |= std::uint32_t{1} << (seq % 32);
      }
    }
  }
}

// Whether two sketches share stretches in `minSupport` sequences; `common` is the number of
// sequences in both sets, of which those still ahead bound the count as it goes.
template <int kLog>
bool ShareEnough(SketchLayout::Sketch a, SketchLayout::Sketch b, std::size_t words,
                 std::uint64_t firstOfEach, int common, int minSupport) {
  constexpr std::size_t kPerWord = 64 >> kLog;
  int shared = 0;
  int ahead = common;
  for (std::size_t w = 0; w < words; ++w) {
    shared += std::popcount(Folded<kLog>(a.stretches[w] & b.stretches[w]) & firstOfEach);
    const std::size_t firstSeq = w * kPerWord;
    std::uint64_t inBoth = (a.set[firstSeq / 64] & b.set[firstSeq / 64]) >> (firstSeq % 64);
    if constexpr (kPerWord < 64) inBoth &= (std::uint64_t{1} << kPerWord) - 1;
    ahead -= std::popcount(inBoth);
    if (shared + ahead < minSupport) return false;
  }
  return shared >= minSupport;
}

template <int kLog>
std::uint64_t ReachingOf(SketchLayout::Sketch focus, const std::uint64_t* table, std::size_t count,
                         std::size_t first, std::uint64_t among, int minSupport,
                         std::size_t setWords, std::size_t stretchWords,
                         std::uint64_t firstOfEach) {
  const std::uint64_t* stretchTable = table + count * setWords;
  std::uint64_t common = 0;
  int commonCount[64];
  for (std::uint64_t bits = among; bits != 0; bits &= bits - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(bits));
    const std::uint64_t* set = table + (first + i) * setWords;
    int shared = 0;
    for (std::size_t w = 0; w < setWords; ++w) shared += std::popcount(focus.set[w] & set[w]);
    commonCount[i] = shared;
    common |= std::uint64_t{shared >= minSupport} << i;
  }
  // The stretches of the few that share enough sequences are asked for all at once, so that
  // their reads overlap.
  for (std::uint64_t bits = common; bits != 0; bits &= bits - 1) {
    const std::uint64_t* stretches =
        stretchTable + (first + static_cast<std::size_t>(std::countr_zero(bits))) * stretchWords;
    for (std::size_t w = 0; w < stretchWords; w += 8) __builtin_prefetch(stretches + w);
  }
  std::uint64_t reaching = 0;
  for (std::uint64_t bits = common; bits != 0; bits &= bits - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(bits));
    const SketchLayout::Sketch candidate{table + (first + i) * setWords,
                                         stretchTable + (first + i) * stretchWords};
    if (ShareEnough<kLog>(focus, candidate, stretchWords, firstOfEach, commonCount[i],
                          minSupport)) {
      reaching |= std::uint64_t{1} << i;
    }
  }
  return reaching;
}

// Calls f.template operator()<log>() for a log of stretches per sequence from 1 to 6, so that
// the folds are unrolled for it.
template <typename F>
auto ForStretches(int log, F f) {
  switch (log) {
    case 1: return f.template operator()<1>();
    case 2: return f.template operator()<2>();
    case 3: return f.template operator()<3>();
    case 4: return f.template operator()<4>();
    case 5: return f.template operator()<5>();
    default: return f.template operator()<6>();
  }
}

}  // namespace

void SketchLayout::Meetable(Sketch a, Sketch b, std::uint32_t* sequences) const {
  ForStretches(stretchesLog_, [&]<int kLog>() {
    MeetableOf<kLog>(a, b, stretchWords_, firstOfEach_, sequences, MeetableWords());
  });
}

namespace {

template <typename... Args>
std::uint64_t ReachingAnywhere(int log, Args... args) {
  return ForStretches(log, [&]<int kLog>() { return ReachingOf<kLog>(args...); });
}

// The test is mostly popcounts. Where the machine has the instruction, a copy of the whole
// test built for it is used: a function cloned or marked for it alone would still call the
// library's popcount from the test's parts, which are not inlined into it.
#ifdef VELMORA_X86_KERNELS
template <typename... Args>
__attribute__((target("popcnt"), flatten)) std::uint64_t ReachingWithPopcnt(int log, Args... args) {
  // Flattened, the whole test is built here again for the instruction.
  return ReachingAnywhere(log, args...);
}
#endif

}  // namespace

std::uint64_t SketchLayout::Reaching(Sketch focus, const std::uint64_t* table, std::size_t count,
                                     std::size_t first, std::uint64_t among, int minSupport) const {
  if (byOccurrences_) {
    const auto* counts = reinterpret_cast<const std::uint8_t*>(focus.stretches);
    const auto* counted = reinterpret_cast<const std::uint8_t*>(table + count * setWords_);
    const std::size_t bytes = stretchWords_ * 8;
    return CountsReaching(counts, counted, bytes, first, among, minSupport);
  }
#ifdef VELMORA_X86_KERNELS
  if (HasPopcnt()) {
    return ReachingWithPopcnt(stretchesLog_, focus, table, count, first, among, minSupport,
                              setWords_, stretchWords_, firstOfEach_);
  }
#endif
  return ReachingAnywhere(stretchesLog_, focus, table, count, first, among, minSupport, setWords_,
                          stretchWords_, firstOfEach_);
}

}  // namespace velmora
