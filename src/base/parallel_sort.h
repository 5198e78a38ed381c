#pragma once
// A stable sort on several threads: the parts are sorted apart, then merged in rounds. A stable
// sort's result is the same however it is done, so the order never depends on the threads.

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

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
  // Runs the jobs on threads, or here when no thread is to be had.
  const auto inParallel = [](std::vector<std::thread>& pool, auto job) {
    try {
      pool.emplace_back(job);
    } catch (const std::system_error&) {
      job();
    }
  };
  {
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < parts; ++i) {
      inParallel(pool, [&, i] { std::stable_sort(at(bounds[i]), at(bounds[i + 1]), less); });
    }
    for (std::thread& t : pool) t.join();
  }
  for (std::size_t width = 1; width < parts; width *= 2) {
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i + width < parts; i += 2 * width) {
      const std::size_t end = std::min(i + 2 * width, parts);
      inParallel(pool, [&, i, end] {
        std::inplace_merge(at(bounds[i]), at(bounds[i + width]), at(bounds[end]), less);
      });
    }
    for (std::thread& t : pool) t.join();
  }
}

}  // namespace velmora
