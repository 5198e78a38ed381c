#include "base/page_release.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "base/threads.h"

namespace velmora {
namespace {

// Below these, the process's end frees the pages about as soon as threads would.
constexpr int kLeastThreads = 4;
constexpr std::size_t kLeastBytes = std::size_t{16} << 20;
// Each call to give pages back interrupts every core the process runs on, to forget them:
// that costs more than a few pages take to free, so small blocks are left to the end.
constexpr std::size_t kLeastPages = 16;

struct Piece {
  std::uintptr_t begin;
  std::size_t bytes;
};

}  // namespace

void ReleasePages(const std::vector<MemoryBlock>& blocks, int threads) {
  if (threads < kLeastThreads) return;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  // The pages wholly inside each block large enough.
  std::vector<Piece> inner;
  std::size_t total = 0;
  for (const MemoryBlock& b : blocks) {
    const auto at = reinterpret_cast<std::uintptr_t>(b.data);
    const std::uintptr_t begin = (at + page - 1) / page * page;
    const std::uintptr_t end = (at + b.bytes) / page * page;
    if (end < begin + kLeastPages * page) continue;
    inner.push_back({begin, end - begin});
    total += end - begin;
  }
  if (total < kLeastBytes) return;
  // Pieces of about an eighth of a thread's share, taken as threads come free, so that they
  // finish together however the blocks differ in size.
  const std::size_t piece =
      std::max<std::size_t>(total / (static_cast<std::size_t>(threads) * 8) / page * page, page);
  std::vector<Piece> pieces;
  for (const Piece& b : inner) {
    for (std::size_t at = 0; at < b.bytes; at += piece) {
      pieces.push_back({b.begin + at, std::min(piece, b.bytes - at)});
    }
  }
  std::atomic<std::size_t> next{0};
  ParallelFor(static_cast<std::size_t>(threads), threads, 1, [&](std::size_t, std::size_t) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces.size();) {
      // A failure only leaves the pages to the process's end.
      ::madvise(reinterpret_cast<void*>(pieces[i].begin), pieces[i].bytes, MADV_DONTNEED);
    }
  });
}

}  // namespace velmora
