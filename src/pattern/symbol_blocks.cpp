/*
 * Copies strings one after another into the current block and opens a new block when the next does
 * not fit, leaving the old block's remainder unused. Earlier copies never move, so their pointers
 * stay valid as blocks are added.
 */
#include "pattern/symbol_blocks.h"

#include <algorithm>
#include <new>

#include "velm/die.h"

namespace velmora {

using velm::CHAR;

CHAR* SymbolBlocks::Store(const CHAR* s, int length) {
  const std::size_t need = static_cast<std::size_t>(length) + 1;
  if (room_ < need) {
    // A string longer than a block gets a block of its own size.
    const std::size_t size = std::max(kBlock, need);
    velm::OutOfMemoryPlace place(where_);
    blocks_.emplace_back(new (std::nothrow) CHAR[size]);
    if (blocks_.back() == nullptr) velm::OutOfMemory(where_);
    mark_ = blocks_.back().get();
    room_ = size;
  }
  CHAR* copy = std::copy(s, s + need, mark_) - need;
  last_ = copy;
  mark_ += need;
  room_ -= need;
  return copy;
}

void SymbolBlocks::AddBlocks(std::vector<MemoryBlock>& out) const {
  for (const std::unique_ptr<CHAR[]>& b : blocks_) out.push_back({b.get(), kBlock * sizeof(CHAR)});
}

// One step back only: last_ is then null, so a second call changes nothing until the next Store().
void SymbolBlocks::GiveBack(const CHAR* s) {
  if (s == nullptr || s != last_) return;
  room_ += static_cast<std::size_t>(mark_ - last_);
  mark_ = last_;
  last_ = nullptr;
}

}  // namespace velmora
