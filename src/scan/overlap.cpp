#include "scan/overlap.h"

namespace velmora {

void RemoveOverlaps(Pattern& p) {
  const std::ptrdiff_t n = velm::CharStrLength(p.symbols());
  OffsetList& list = p.offsets;
  OffsetNode* x = list.first != nullptr ? list.first->next : nullptr;
  while (x != nullptr) {
    OffsetNode* prev = x->prev;
    OffsetNode* after = x->next;
    if (prev != nullptr && *prev->item == *x->item && x->item - prev->item < n) {
      list.Delete(prev);
      list.Delete(x);
      prev->item = nullptr;
      x->item = nullptr;
      delete prev;
      delete x;
    }
    x = after;
  }
  int count = 0;
  for (OffsetNode* m = list.first; m != nullptr; m = m->next) {
    if (m->prev == nullptr || *m->prev->item != *m->item) ++count;
  }
  p.seqCount = count;
}

}  // namespace velmora
