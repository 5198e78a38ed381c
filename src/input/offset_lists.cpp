#include "input/offset_lists.h"

#include <algorithm>
#include <limits>

#include "base/flags.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"
#include "velm/die.h"

namespace velmora {
namespace {

// The lists are built while the input loads, the first half of the scan phase.
constexpr const char* kOutOfMemoryWhere = "GenerateSampleList()";

// Calls enter(slot, index) for every position that takes part, in file order.
template <typename Enter>
void ForEachEntry(const SequenceStore& store, const RunFlags& flags, const BracketTable& brackets,
                  Enter&& enter) {
  const char* texts = store.seqTexts.data();
  std::int32_t index = 0;
  for (int s = 0; s < store.numSequences; ++s) {
    const char* text = texts + store.seqStartIndex[s] + s;
    for (std::int32_t i = 0; i < store.seqLen[s]; ++i, ++index) {
      const int c = static_cast<unsigned char>(text[i]);
      if (!TakesPart(c, flags.uppercaseOnly)) continue;
      enter(c, index);
      if (!flags.bracketMode) continue;
      for (velm::ListNode<int>* k = brackets.ClassesOfChar(c).first; k != nullptr; k = k->next) {
        enter(velm::kFirstClass + *k->item, index);
      }
    }
  }
}

}  // namespace

void SymbolOffsetLists::Build(const SequenceStore& store, const RunFlags& flags,
                              const BracketTable& brackets) {
  velm::OutOfMemoryPlace place(kOutOfMemoryWhere);
  seqCounts_.fill(0);
  std::array<std::int64_t, velm::kSymbolCount> count{};
  ForEachEntry(store, flags, brackets, [&count](int slot, std::int32_t) { ++count[slot]; });
  start_[0] = 0;
  for (int s = 0; s < velm::kSymbolCount; ++s) start_[s + 1] = start_[s] + count[s];
  offsets_.resize(static_cast<std::size_t>(start_[velm::kSymbolCount]));

  std::array<std::int64_t, velm::kSymbolCount> at;
  std::copy(start_.begin(), start_.end() - 1, at.begin());
  std::array<std::int32_t, velm::kSymbolCount> lastSeq;
  lastSeq.fill(-1);
  const std::int32_t* positions = store.positions.data();
  ForEachEntry(store, flags, brackets, [&](int slot, std::int32_t index) {
    offsets_[static_cast<std::size_t>(at[slot]++)] = index;
    // Positions arrive in file order, so a sequence's positions stand together.
    if (positions[index] != lastSeq[slot]) {
      lastSeq[slot] = positions[index];
      ++seqCounts_[slot];
    }
  });
}

void SymbolOffsetLists::EmptyAll() {
  offsets_.clear();
  offsets_.shrink_to_fit();
  start_.fill(0);
}

}  // namespace velmora
