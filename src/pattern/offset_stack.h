#pragma once
// OffsetStack: where every pattern keeps its offsets, as runs of position-table indexes.
// Runs are taken and given back in stack order, which is the order in which the scan makes
// its patterns and the expansion loop pushes and pops them; a run given back out of order (an
// elementary pattern leaving the SampleList) stays taken until the end, as in the String arena.
// Memory comes in large chunks that are never returned; pages never written cost nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/page_release.h"

namespace velmora {

class OffsetStack {
 public:
  static constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
  static constexpr std::size_t kChunk = std::size_t{1} << 22;

  /// Room for at least `n` indexes at the top; nothing is taken yet.
  std::int32_t* Room(std::size_t n);
  /// Takes the first `n` indexes of the room last asked for.
  void Take(std::size_t n) { chunks_[current_].used += n; }
  /// Gives a run of `room` indexes back when it is the topmost of the stack's own; a run in a
  /// kept block is never given back.
  void Give(const std::int32_t* run, std::size_t room);
  /// Keeps a block that patterns' runs lie in, made elsewhere, until the stack goes.
  void Keep(std::vector<std::int32_t>&& block) { kept_.push_back(std::move(block)); }
  /// Adds the stack's blocks, its own and those kept, to `out`.
  void AddBlocks(std::vector<MemoryBlock>& out) const;

 private:
  struct Chunk {
    std::unique_ptr<std::int32_t[]> data;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  std::vector<std::vector<std::int32_t>> kept_;
};

}  // namespace velmora
