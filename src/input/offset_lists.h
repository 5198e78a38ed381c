#pragma once
// SymbolOffsetLists: for every symbol that can be fixed in a pattern (456 codes), the positions
// where it occurs, ascending, with the number of different sequences among them. Filled while
// the input loads; the seed loop reads and then empties them. The nodes refer to position
// table cells and never own them.

#include <array>
#include <cstdint>

#include "velm/list.h"
#include "velm/symbol.h"

namespace velmora {

struct BracketTable;
struct RunFlags;

using OffsetNode = velm::ListNode<std::int32_t>;

/// A list of offsets. Its items are position table cells, never its own: it keeps them even
/// when destroyed.
struct OffsetList : velm::List<std::int32_t> {
  OffsetList() = default;
  OffsetList(const OffsetList&) = delete;
  OffsetList& operator=(const OffsetList& other) {
    List::operator=(other);
    return *this;
  }
  ~OffsetList() { Clear(1); }
};

/// Appends `offset` to a list and its distinct-sequence count; positions arrive ascending.
inline void EnterOffset(OffsetList& list, int& seqCount, std::int32_t* offset) {
  if (seqCount == 0 || *list.last->item != *offset) ++seqCount;
  list.InsertLast(new OffsetNode(offset));
}

class SymbolOffsetLists {
 public:
  SymbolOffsetLists(const RunFlags& flags, const BracketTable& brackets)
      : flags_(flags), brackets_(brackets) {}

  /// Enters one loaded position for its character and, in bracket mode, its classes.
  void RegisterOffset(int c, std::int32_t* offset);

  OffsetList& symbolList(int s) { return lists_[s]; }
  int symbolSeqCount(int s) const { return seqCounts_[s]; }

  /// Gives every node back to the pool; the counts stay.
  void EmptyAll();

 private:
  const RunFlags& flags_;
  const BracketTable& brackets_;
  std::array<OffsetList, velm::kSymbolCount> lists_;
  std::array<int, velm::kSymbolCount> seqCounts_{};
};

}  // namespace velmora
