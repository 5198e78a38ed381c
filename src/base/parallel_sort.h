#pragma once
// A stable sort on several threads: the parts are sorted apart, then merged in rounds. A stable
// sort's result is the same however it is done, so the order never depends on the threads.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/threads.h"

namespace velmora {

template <typename T, typename Less>
void ParallelStableSort(std::vector<T>& v, Less less, int threads) {
  constexpr std::size_t kLeast = 1 << 14;  // a part smaller than this is not worth a thread
  const std::size_t parts =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), v.size() / kLeast);
  if (parts <= 1) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t i = 0; i <= parts; ++i) bounds[i] = v.size() * i / parts;
  const auto at = [&v](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  const auto eachOnItsThread = [](std::size_t jobs, auto job) {
    ParallelFor(jobs, static_cast<int>(jobs), 1, [&job](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) job(j);
    });
  };
  eachOnItsThread(parts,
                  [&](std::size_t i) { std::stable_sort(at(bounds[i]), at(bounds[i + 1]), less); });
  for (std::size_t width = 1; width < parts; width *= 2) {
    // Merges of neighbouring runs of `width` parts each, the last run perhaps shorter.
    const std::size_t merges = (parts - width + 2 * width - 1) / (2 * width);
    eachOnItsThread(merges, [&](std::size_t m) {
      const std::size_t i = m * 2 * width;
      const std::size_t end = std::min(i + 2 * width, parts);
      std::inplace_merge(at(bounds[i]), at(bounds[i + width]), at(bounds[end]), less);
    });
  }
}

}  // namespace velmora
