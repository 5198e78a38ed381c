#pragma once
// How many threads a run's parallel parts use: VELMORA_THREADS when it holds a positive
// number, else one per core the process may run on (a cluster job's share, not the machine's).
// The output never depends on it.

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

// Under an address-space cap (ulimit -v) every thread's stack and heap count against it: so
// much of the cap per thread, so that a run that fits on one thread does not fail on many.
inline constexpr unsigned long long kCapPerThread = 256ull << 20;

inline int ThreadCount() {
  if (const char* env = std::getenv("VELMORA_THREADS"); env != nullptr && *env != '\0') {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (*end == '\0' && n >= 1) return n > 1024 ? 1024 : static_cast<int>(n);
  }
  unsigned long long cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    cores = static_cast<unsigned long long>(CPU_COUNT(&allowed));
  }
  rlimit cap;
  if (getrlimit(RLIMIT_AS, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY) {
    cores = std::min<unsigned long long>(cores, cap.rlim_cur / kCapPerThread);
  }
  return static_cast<int>(std::clamp<unsigned long long>(cores, 1, 1024));
}

/// Calls job(begin, end) over [0, count) in about `threads` parts, one thread each; a part
/// whose thread cannot be had runs here. Parts smaller than `least` are not worth a thread.
template <typename Job>
void ParallelFor(std::size_t count, int threads, std::size_t least, Job job) {
  const std::size_t parts = std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1,
                                                    static_cast<std::size_t>(std::max(threads, 1)));
  if (parts == 1) {
    job(std::size_t{0}, count);
    return;
  }
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t begin = count * i / parts;
    const std::size_t end = count * (i + 1) / parts;
    try {
      pool.emplace_back(job, begin, end);
    } catch (const std::system_error&) {
      job(begin, end);
    }
  }
  job(std::size_t{0}, count / parts);
  for (std::thread& t : pool) t.join();
}

}  // namespace velmora
