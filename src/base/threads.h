#pragma once
// How many threads a run's parallel parts use: VELMORA_THREADS when it holds a positive
// number, else one per core the process may run on (a cluster job's share, not the machine's).
// The output never depends on it.

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "velm/die.h"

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

/// Threads kept for the ParallelFor calls made on this thread while the team lives, rather
/// than started anew for each: a phase of many short parallel steps pays for its threads once.
class ThreadTeam {
 public:
  /// `threads` in all, this one among them; fewer when no more can be had.
  explicit ThreadTeam(int threads) : previous_(current_) {
    for (int i = 1; i < threads; ++i) {
      try {
        helpers_.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    current_ = this;
  }
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;
  ~ThreadTeam() {
    current_ = previous_;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }

  /// The team of this thread, if any.
  static ThreadTeam* Current() { return current_; }

  /// The threads besides this one.
  int Helpers() const { return static_cast<int>(helpers_.size()); }

  /// Calls part(i) for every i below `parts`, here and on the helpers.
  template <typename Part>
  void Run(std::size_t parts, Part& part) {
    if (busy_ || helpers_.empty()) {
      // Called from a part run here, or while the helpers are busy: the parts run in turn.
      for (std::size_t i = 0; i < parts; ++i) part(i);
      return;
    }
    Start(parts, part);
    Work();
    Wait();
  }

  /// Has the helpers alone call part(i) for every i below `parts`, and returns at once: this
  /// thread goes on with work of its own until Wait(). Needs a helper; `part` lives until then.
  template <typename Part>
  void Start(std::size_t parts, Part& part) {
    busy_ = true;
    {
      std::lock_guard lock(mutex_);
      call_ = [](void* p, std::size_t i) { (*static_cast<Part*>(p))(i); };
      context_ = &part;
      place_ = velm::OutOfMemoryPlace::Innermost();
      parts_ = parts;
      next_ = done_ = 0;
      ++generation_;
    }
    wake_.notify_all();
  }

  /// Returns once every part of the last Start has been called.
  void Wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_ == parts_; });
    busy_ = false;
  }

 private:
  // Takes parts until none are left.
  void Work() {
    for (;;) {
      void (*call)(void*, std::size_t);
      void* context;
      const char* place;
      std::size_t i;
      {
        std::lock_guard lock(mutex_);
        if (next_ >= parts_) return;
        i = next_++;
        call = call_;
        context = context_;
        place = place_;
      }
      {
        // A part's allocations are named as those of the thread that handed it out.
        const velm::OutOfMemoryPlace named(place);
        call(context, i);
      }
      std::lock_guard lock(mutex_);
      if (++done_ == parts_) finished_.notify_all();
    }
  }

  void Help() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      lock.unlock();
      Work();
      lock.lock();
    }
  }

  static inline thread_local ThreadTeam* current_ = nullptr;
  ThreadTeam* const previous_;
  std::vector<std::thread> helpers_;
  bool busy_ = false;  // the helpers have parts (read on the owner's thread only)
  std::mutex mutex_;   // guards the members below
  std::condition_variable wake_;
  std::condition_variable finished_;
  void (*call_)(void*, std::size_t) = nullptr;
  void* context_ = nullptr;
  const char* place_ = nullptr;  // where the parts' owner was
  std::size_t parts_ = 0;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

/// The team of this thread or, where it has none, a team of `threads` of its own while this
/// lives: a run keeps one team for all its phases, and a phase called alone makes its own.
class TeamAtHand {
 public:
  explicit TeamAtHand(int threads) {
    if (ThreadTeam::Current() == nullptr) own_.emplace(threads);
    team_ = ThreadTeam::Current();
  }
  ThreadTeam& operator*() const { return *team_; }
  ThreadTeam* operator->() const { return team_; }

 private:
  std::optional<ThreadTeam> own_;
  ThreadTeam* team_;
};

/// Calls job(begin, end) over [0, count) in about `threads` parts, one thread each (the team's,
/// where this thread has one); a part whose thread cannot be had runs here. Parts smaller than
/// `least` are not worth a thread.
template <typename Job>
void ParallelFor(std::size_t count, int threads, std::size_t least, Job job) {
  const std::size_t parts = std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1,
                                                    static_cast<std::size_t>(std::max(threads, 1)));
  if (parts == 1) {
    job(std::size_t{0}, count);
    return;
  }
  if (ThreadTeam* team = ThreadTeam::Current(); team != nullptr) {
    auto part = [&](std::size_t i) { job(count * i / parts, count * (i + 1) / parts); };
    team->Run(parts, part);
    return;
  }
  std::vector<std::thread> pool;
  const char* place = velm::OutOfMemoryPlace::Innermost();
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t begin = count * i / parts;
    const std::size_t end = count * (i + 1) / parts;
    try {
      pool.emplace_back([&job, place, begin, end] {
        const velm::OutOfMemoryPlace named(place);
        job(begin, end);
      });
    } catch (const std::system_error&) {
      job(begin, end);
    }
  }
  job(std::size_t{0}, count / parts);
  for (std::thread& t : pool) t.join();
}

}  // namespace velmora
