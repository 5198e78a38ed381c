#pragma once
// A finished run's memory handed back to the system on every core. When the process ends, the
// kernel frees its pages on one core: for a run that held some hundred megabytes, that takes
// tens of milliseconds after the last result is written, and the caller waits for it. Pages
// given back beforehand, a share per thread, are freed in parallel.

#include <cstddef>
#include <vector>

namespace velmora {

/// Memory that lives to the end of the process.
struct MemoryBlock {
  const void* data;
  std::size_t bytes;
};

/// Gives back, on `threads` threads, the pages that lie wholly inside `blocks`, where that
/// repays the threads: several of them, and many megabytes. What the blocks held is gone then;
/// they must never be read again. Only their inner pages go, so the heap's own records around
/// them stay.
void ReleasePages(const std::vector<MemoryBlock>& blocks, int threads);

}  // namespace velmora
