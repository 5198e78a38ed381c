#pragma once
// Pool<T, N>: fixed-size objects of one type, from blocks of N obtained from the heap and never
// returned. The most recently released object is the next one handed out; a fresh block is
// handed out in ascending address order. Released objects are poisoned for AddressSanitizer,
// so a released node that is still used is reported.
//
// T names the asker for the out-of-memory text with `static constexpr const char* kPoolName`.

#include <cstddef>
#include <cstdlib>

#include "velm/die.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELM_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELM_HAS_ASAN 1
#endif
#endif

#ifdef VELM_HAS_ASAN
#include <sanitizer/asan_interface.h>
#define VELM_ASAN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VELM_ASAN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VELM_ASAN_POISON(p, n) ((void)(p), (void)(n))
#define VELM_ASAN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace velm {

template <typename T, std::size_t N>
class Pool {
 public:
  static void* Acquire() {
    if (free_ == nullptr) Grow();
    Slot* s = free_;
    VELM_ASAN_UNPOISON(s, sizeof(Slot));
    free_ = s->next;
    return s;
  }

  static void Release(void* p) noexcept {
    if (p == nullptr) return;
    auto* s = static_cast<Slot*>(p);
    VELM_ASAN_UNPOISON(s, sizeof(Slot));
    s->next = free_;
    free_ = s;
    VELM_ASAN_POISON(s, sizeof(Slot));
  }

  /// Blocks obtained so far; for tests and memory figures.
  static std::size_t Blocks() { return blocks_; }
  /// Calls f(block, bytes) for every block obtained so far.
  template <typename F>
  static void ForEachBlock(F f) {
    for (const Block* b = lastBlock_; b != nullptr; b = b->previous) f(b, sizeof(Block));
  }

 private:
  union Slot {
    Slot* next;
    alignas(T) unsigned char bytes[sizeof(T)];
  };

  // The link behind the slots keeps every block reachable from `lastBlock_`: the free list
  // runs through poisoned slots, which LeakSanitizer does not read, so a block whose slots
  // are all released would otherwise pass for a leak.
  struct Block {
    Slot slots[N];
    Block* previous;
  };

  static void Grow() {
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
    if (block == nullptr) OutOfMemory(T::kPoolName);
    Slot* slots = block->slots;
    for (std::size_t i = 0; i + 1 < N; ++i) slots[i].next = &slots[i + 1];
    slots[N - 1].next = nullptr;
    VELM_ASAN_POISON(slots, sizeof(Slot) * N);
    block->previous = lastBlock_;
    lastBlock_ = block;
    free_ = slots;
    ++blocks_;
  }

  static inline Slot* free_ = nullptr;
  static inline Block* lastBlock_ = nullptr;
  static inline std::size_t blocks_ = 0;
};

}  // namespace velm
