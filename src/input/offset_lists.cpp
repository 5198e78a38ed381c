#include "input/offset_lists.h"

#include "brackets/brackets.h"
#include "run/options.h"

namespace velmora {

void SymbolOffsetLists::RegisterOffset(int c, std::int32_t* offset) {
  // A NUL byte would be the dot's code: such a position can only be covered by a dot.
  if (c == 0 || (flags_.uppercaseOnly && (c < 'A' || c > 'Z'))) return;
  EnterOffset(lists_[c], seqCounts_[c], offset);
  if (!flags_.bracketMode) return;
  for (velm::ListNode<int>* k = brackets_.ClassesOfChar(c).first; k != nullptr; k = k->next) {
    int s = velm::kFirstClass + *k->item;
    EnterOffset(lists_[s], seqCounts_[s], offset);
  }
}

void SymbolOffsetLists::EmptyAll() {
  for (OffsetList& list : lists_) list.Clear(1);
}

}  // namespace velmora
