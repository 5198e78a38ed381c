#include "pattern/offset_stack.h"

#include <algorithm>
#include <functional>
#include <new>

#include "velm/die.h"

namespace velmora {
namespace {

constexpr const char* kOutOfMemoryWhere = "OffsetStack::Room()";

}  // namespace

std::int32_t* OffsetStack::Room(std::size_t n) {
  if (!chunks_.empty() && chunks_[current_].size - chunks_[current_].used >= n) {
    return chunks_[current_].data.get() + chunks_[current_].used;
  }
  velm::OutOfMemoryPlace place(kOutOfMemoryWhere);
  // The rest of this chunk stays unused until the stack comes back down to it.
  std::size_t next = chunks_.empty() ? 0 : current_ + 1;
  if (next == chunks_.size()) chunks_.emplace_back();
  Chunk& c = chunks_[next];
  if (c.size < n) {
    // Small runs start small: chunks double up to kChunk, so a small input touches little.
    const std::size_t grown = std::min(kChunk, kFirstChunk << std::min<std::size_t>(next, 16));
    c.size = std::max(grown, n);
    c.data.reset(new (std::nothrow) std::int32_t[c.size]);
    if (c.data == nullptr) velm::OutOfMemory(kOutOfMemoryWhere);
  }
  c.used = 0;
  current_ = next;
  return c.data.get();
}

void OffsetStack::AddBlocks(std::vector<MemoryBlock>& out) const {
  for (const Chunk& c : chunks_) out.push_back({c.data.get(), c.size * sizeof(std::int32_t)});
  for (const std::vector<std::int32_t>& b : kept_) {
    out.push_back({b.data(), b.capacity() * sizeof(std::int32_t)});
  }
}

void OffsetStack::Give(const std::int32_t* run, std::size_t room) {
  while (current_ > 0 && chunks_[current_].used == 0) --current_;
  if (chunks_.empty()) return;
  Chunk& c = chunks_[current_];
  const std::int32_t* base = c.data.get();
  const std::int32_t* top = base + c.used;
  // Compared as addresses: a run of a kept block lies in no chunk.
  if (std::less_equal<>()(base, run) && std::less_equal<>()(run, top) && run + room == top) {
    c.used -= room;
  }
}

}  // namespace velmora
