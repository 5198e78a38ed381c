#include "input/offset_lists.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/flags.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"
#include "velm/die.h"

namespace velmora {
namespace {

// The lists are built while the input loads, the first half of the scan phase.
constexpr const char* kOutOfMemoryWhere = "GenerateSampleList()";

// The slots each byte value is entered under: its own and, in bracket mode, its classes'.
// None for a byte that takes no part.
struct SlotsOfBytes {
  std::array<std::int32_t, 257> from{};
  std::vector<std::int16_t> slots;

  SlotsOfBytes(const RunFlags& flags, const BracketTable& brackets) {
    for (int c = 0; c < 256; ++c) {
      from[c] = static_cast<std::int32_t>(slots.size());
      if (!TakesPart(c, flags.uppercaseOnly)) continue;
      slots.push_back(static_cast<std::int16_t>(c));
      if (!flags.bracketMode) continue;
      for (velm::ListNode<int>* k = brackets.ClassesOfChar(c).first; k != nullptr; k = k->next) {
        slots.push_back(static_cast<std::int16_t>(velm::kFirstClass + *k->item));
      }
    }
    from[256] = static_cast<std::int32_t>(slots.size());
  }
};

}  // namespace

// Two passes over the texts: the first counts each byte value and, as a byte first shows up in
// a sequence, the sequences of its slots; the second enters the positions in file order, so
// that each slot's stand ascending.
void SymbolOffsetLists::Build(const SequenceStore& store, const RunFlags& flags,
                              const BracketTable& brackets) {
  velm::OutOfMemoryPlace place(kOutOfMemoryWhere);
  const SlotsOfBytes bytes(flags, brackets);
  const std::int16_t* slots = bytes.slots.data();
  const std::int32_t* from = bytes.from.data();
  auto textOf = [&](int s) { return store.Text(store.seqStartIndex[s], s); };

  seqCounts_.fill(0);
  std::array<std::int64_t, 256> byteCount{};
  std::array<std::int32_t, 256> byteSeq;
  byteSeq.fill(-1);
  std::array<std::int32_t, velm::kSymbolCount> slotSeq;
  slotSeq.fill(-1);
  for (int s = 0; s < store.numSequences; ++s) {
    const unsigned char* text = textOf(s);
    for (std::int32_t i = 0, n = store.seqLen[s]; i < n; ++i) {
      const unsigned c = text[i];
      ++byteCount[c];
      if (byteSeq[c] == s) continue;
      byteSeq[c] = s;
      for (std::int32_t k = from[c]; k < from[c + 1]; ++k) {
        if (slotSeq[slots[k]] != s) {
          slotSeq[slots[k]] = s;
          ++seqCounts_[slots[k]];
        }
      }
    }
  }
  std::array<std::int64_t, velm::kSymbolCount> count{};
  for (int c = 0; c < 256; ++c) {
    for (std::int32_t k = from[c]; k < from[c + 1]; ++k) count[slots[k]] += byteCount[c];
  }
  start_[0] = 0;
  for (int s = 0; s < velm::kSymbolCount; ++s) start_[s + 1] = start_[s] + count[s];
  offsets_.resize(static_cast<std::size_t>(start_[velm::kSymbolCount]));

  std::array<std::int64_t, velm::kSymbolCount> at;
  std::copy(start_.begin(), start_.end() - 1, at.begin());
  std::int32_t* out = offsets_.data();
  for (int s = 0; s < store.numSequences; ++s) {
    const unsigned char* text = textOf(s);
    std::int32_t index = store.seqStartIndex[s];
    for (std::int32_t i = 0, n = store.seqLen[s]; i < n; ++i, ++index) {
      const unsigned c = text[i];
      for (std::int32_t k = from[c]; k < from[c + 1]; ++k) out[at[slots[k]]++] = index;
    }
  }
}

void SymbolOffsetLists::EmptyAll() {
  offsets_.clear();
  offsets_.shrink_to_fit();
  start_.fill(0);
}

}  // namespace velmora
