#include "input/offset_lists.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/flags.h"
#include "base/threads.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"
#include "velm/die.h"

namespace velmora {
namespace {

// The lists are built while the input loads, the first half of the scan phase.
constexpr const char* kOutOfMemoryWhere = "GenerateSampleList()";

}  // namespace

SymbolsOfBytes::SymbolsOfBytes(const RunFlags& flags, const BracketTable& brackets) {
  for (int c = 0; c < 256; ++c) {
    from_[c] = static_cast<std::int32_t>(slots_.size());
    if (!TakesPart(c, flags.uppercaseOnly)) continue;
    slots_.push_back(static_cast<std::int16_t>(c));
    if (!flags.bracketMode) continue;
    for (velm::ListNode<int>* k = brackets.ClassesOfChar(c).first; k != nullptr; k = k->next) {
      slots_.push_back(static_cast<std::int16_t>(velm::kFirstClass + *k->item));
    }
    mostClasses_ = std::max(mostClasses_, slots_.size() - static_cast<std::size_t>(from_[c]) - 1);
  }
  from_[256] = static_cast<std::int32_t>(slots_.size());
}

// Two passes over the texts: the first counts each byte value and, as a byte first shows up in
// a sequence, the sequences of its slots; the second enters the positions in file order, so
// that each slot's stand ascending. A large input is cut into runs of whole sequences, each
// pass done on them side by side: a run's positions of a slot go where the runs before it
// leave off, so the lists come out as one pass would make them.
void SymbolOffsetLists::Build(const SequenceStore& store, const RunFlags& flags,
                              const BracketTable& brackets) {
  velm::OutOfMemoryPlace place(kOutOfMemoryWhere);
  const SymbolsOfBytes bytes(flags, brackets);
  auto textOf = [&](int s) { return store.Text(store.seqStartIndex[s], s); };

  // Runs of whole sequences, of about the same number of characters.
  constexpr std::int64_t kLeastRun = 1 << 16;
  const std::int64_t characters = store.positions.size();
  const int runs = static_cast<int>(
      std::clamp<std::int64_t>(characters / kLeastRun, 1, std::max(ThreadCount(), 1)));
  std::vector<int> firstSeq(static_cast<std::size_t>(runs) + 1, store.numSequences);
  firstSeq[0] = 0;
  for (int r = 1, s = 0; r < runs; ++r) {
    const std::int64_t at = characters * r / runs;
    while (s < store.numSequences && store.seqStartIndex[s] < at) ++s;
    firstSeq[static_cast<std::size_t>(r)] = s;
  }

  struct Run {
    std::array<std::int64_t, 256> byteCount{};
    std::array<int, velm::kSymbolCount> seqCount{};
    std::array<std::int64_t, velm::kSymbolCount> at{};  // where its next position goes
  };
  std::vector<Run> run(static_cast<std::size_t>(runs));
  auto count = [&](std::size_t r) {
    Run& mine = run[r];
    std::array<std::int32_t, 256> byteSeq;
    byteSeq.fill(-1);
    std::array<std::int32_t, velm::kSymbolCount> slotSeq;
    slotSeq.fill(-1);
    for (int s = firstSeq[r]; s < firstSeq[r + 1]; ++s) {
      const unsigned char* text = textOf(s);
      for (std::int32_t i = 0, n = store.seqLen[s]; i < n; ++i) {
        const unsigned c = text[i];
        ++mine.byteCount[c];
        if (byteSeq[c] == s) continue;
        byteSeq[c] = s;
        for (const std::int16_t slot : bytes.Of(static_cast<int>(c))) {
          if (slotSeq[slot] != s) {
            slotSeq[slot] = s;
            ++mine.seqCount[slot];
          }
        }
      }
    }
  };
  auto enter = [&](std::size_t r) {
    std::array<std::int64_t, velm::kSymbolCount>& at = run[r].at;
    std::int32_t* out = offsets_.data();
    for (int s = firstSeq[r]; s < firstSeq[r + 1]; ++s) {
      const unsigned char* text = textOf(s);
      std::int32_t index = store.seqStartIndex[s];
      for (std::int32_t i = 0, n = store.seqLen[s]; i < n; ++i, ++index) {
        const unsigned c = text[i];
        for (const std::int16_t slot : bytes.Of(static_cast<int>(c))) out[at[slot]++] = index;
      }
    }
  };
  // The run's team does the passes, where there is one.
  auto eachRun = [&](const auto& pass) {
    const auto n = static_cast<std::size_t>(runs);
    ParallelFor(n, runs, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t r = begin; r < end; ++r) pass(r);
    });
  };

  eachRun(count);
  seqCounts_.fill(0);
  std::array<std::int64_t, velm::kSymbolCount> total{};
  for (Run& r : run) {
    std::array<std::int64_t, velm::kSymbolCount> mine{};
    for (int c = 0; c < 256; ++c) {
      for (const std::int16_t slot : bytes.Of(c)) mine[slot] += r.byteCount[c];
    }
    for (int s = 0; s < velm::kSymbolCount; ++s) {
      r.at[s] = total[s];  // for now, within the slot's list
      total[s] += mine[s];
      seqCounts_[s] += r.seqCount[s];
    }
  }
  start_[0] = 0;
  for (int s = 0; s < velm::kSymbolCount; ++s) start_[s + 1] = start_[s] + total[s];
  for (Run& r : run) {
    for (int s = 0; s < velm::kSymbolCount; ++s) r.at[s] += start_[s];
  }
  offsets_.resize(static_cast<std::size_t>(start_[velm::kSymbolCount]));
  eachRun(enter);
}

void SymbolOffsetLists::EmptyAll() {
  decltype(offsets_)().swap(offsets_);
  start_.fill(0);
}

}  // namespace velmora
