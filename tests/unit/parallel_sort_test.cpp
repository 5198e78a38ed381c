#include "base/parallel_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Many ties, so that a merge taking an equal element from the wrong part shows.
TEST(ParallelStableSort, GivesTheStableOrderOnAnyNumberOfThreads) {
  std::mt19937 rng(5);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{40000}, std::size_t{100003}}) {
    std::vector<std::pair<int, std::size_t>> items(size);
    for (std::size_t i = 0; i < size; ++i) items[i] = {static_cast<int>(rng() % 50), i};
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    for (const int threads : {1, 2, 3, 7, 16}) {
      auto sorted = items;
      ParallelStableSort(sorted, byKey, threads);
      EXPECT_EQ(sorted, expected) << size << " items, " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace velmora
