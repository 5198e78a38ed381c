#pragma once
// A stable sort on several threads: the parts are sorted apart, then merged in rounds, each
// from one buffer into the other. Every merge is cut along its output into pieces, so that
// the last rounds, with one or two merges, still keep every thread busy. A stable sort's
// result is the same however it is done, so the order never depends on the threads.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/threads.h"
#include "base/uninitialized.h"

namespace velmora {

template <typename T, typename A, typename Less>
void ParallelStableSort(std::vector<T, A>& v, Less less, int threads) {
  constexpr std::size_t kLeast = 1 << 14;  // a part smaller than this is not worth a thread
  const std::size_t parts =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), v.size() / kLeast);
  if (parts <= 1) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t i = 0; i <= parts; ++i) bounds[i] = v.size() * i / parts;
  const auto eachOnItsThread = [](std::size_t jobs, auto job) {
    ParallelFor(jobs, static_cast<int>(jobs), 1, [&job](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) job(j);
    });
  };
  eachOnItsThread(parts, [&](std::size_t i) {
    std::stable_sort(v.begin() + static_cast<std::ptrdiff_t>(bounds[i]),
                     v.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]), less);
  });
  // Not cleared: the merges write every cell, on their threads.
  UnclearedVector<T> other(v.size());
  T* from = v.data();
  T* to = other.data();
  for (std::size_t width = 1; width < parts; width *= 2) {
    // Merges of neighbouring runs of `width` parts each; a last run without a neighbour is
    // merged with nothing, that is copied.
    const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
    const std::size_t pieces = std::max<std::size_t>(1, parts / merges);
    eachOnItsThread(merges * pieces, [&](std::size_t job) {
      const std::size_t first = job / pieces * 2 * width;
      const std::size_t a = bounds[first];
      const std::size_t b = bounds[std::min(first + width, parts)];
      const std::size_t c = bounds[std::min(first + 2 * width, parts)];
      // How many of the first k outputs come from [a, b): an element there goes before an
      // equal one from [b, c).
      const auto fromFirst = [&](std::size_t k) {
        std::size_t lo = k > c - b ? k - (c - b) : 0;
        std::size_t hi = std::min(k, b - a);
        while (lo < hi) {
          const std::size_t mid = (lo + hi) / 2;
          if (!less(from[b + (k - mid - 1)], from[a + mid])) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        return lo;
      };
      const std::size_t piece = job % pieces;
      const std::size_t k0 = (c - a) * piece / pieces;
      const std::size_t k1 = (c - a) * (piece + 1) / pieces;
      const std::size_t x0 = fromFirst(k0);
      const std::size_t x1 = fromFirst(k1);
      std::merge(from + a + x0, from + a + x1, from + b + (k0 - x0), from + b + (k1 - x1),
                 to + a + k0, less);
    });
    std::swap(from, to);
  }
  if (from != v.data()) {
    ParallelFor(v.size(), threads, kLeast, [&](std::size_t begin, std::size_t end) {
      std::copy(from + begin, from + end, v.data() + begin);
    });
  }
}

}  // namespace velmora
