#pragma once
// How many threads a run's parallel parts use: VELMORA_THREADS when it holds a positive
// number, else every core. The output never depends on it.

#include <cstdlib>
#include <thread>

namespace velmora {

inline int ThreadCount() {
  if (const char* env = std::getenv("VELMORA_THREADS"); env != nullptr && *env != '\0') {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (*end == '\0' && n >= 1) return n > 1024 ? 1024 : static_cast<int>(n);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace velmora
