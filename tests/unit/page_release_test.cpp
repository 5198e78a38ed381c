#include "base/page_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora {
namespace {

// The pages wholly inside a block given back read as zeros; the bytes of the pages a block
// only partly covers, which the heap may share with other blocks, keep what they held, and so
// does a block too small to repay a call.
TEST(PageReleaseTest, GivesBackOnlyTheWholePagesOfLargeBlocks) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = (std::size_t{32} << 20) / page;
  struct Case {
    const char* name;
    int threads;
    std::size_t pages;
    bool released;
  };
  const Case cases[] = {
      {"several threads, many megabytes", 4, pages, true},
      {"one thread", 1, pages, false},
      {"three threads", 3, pages, false},
      {"a megabyte", 8, (std::size_t{1} << 20) / page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> memory((c.pages + 8) * page, 1);
    const auto base = reinterpret_cast<std::uintptr_t>(memory.data());
    // Two blocks that start and end inside pages, and one of three pages.
    const std::uintptr_t first = (base + page - 1) / page * page + page / 2;
    const std::uintptr_t middle = first + c.pages / 2 * page + 100;
    const std::uintptr_t last = first + c.pages * page - page / 3;
    const std::vector<MemoryBlock> blocks = {
        {reinterpret_cast<void*>(first), middle - first},
        {reinterpret_cast<void*>(middle + 200), last - (middle + 200)},
        {reinterpret_cast<void*>(last + page), 3 * page},
    };
    ReleasePages(blocks, c.threads);

    std::size_t expected = 0;
    if (c.released) {
      for (std::size_t b = 0; b < 2; ++b) {
        const auto at = reinterpret_cast<std::uintptr_t>(blocks[b].data);
        const std::uintptr_t begin = (at + page - 1) / page * page;
        const std::uintptr_t end = (at + blocks[b].bytes) / page * page;
        expected += end - begin;
        // The bytes on either side of the pages given back are kept.
        EXPECT_EQ(*reinterpret_cast<unsigned char*>(begin - 1), 1);
        EXPECT_EQ(*reinterpret_cast<unsigned char*>(begin), 0);
        EXPECT_EQ(*reinterpret_cast<unsigned char*>(end - 1), 0);
        EXPECT_EQ(*reinterpret_cast<unsigned char*>(end), 1);
      }
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(memory.begin(), memory.end(), 0)), expected);
  }
}

}  // namespace
}  // namespace velmora
