#pragma once
// HashIndex<T>: entries found by a 64-bit hash of their keys, in one array probed in turn (open
// addressing, at most half full), so that a lookup touches a slot or two rather than a tree's
// scattered nodes. It holds pointers only: the caller owns the entries and says when a key is
// the one looked for.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/page_release.h"
#include "base/threads.h"
#include "base/uninitialized.h"

namespace velmora {

template <typename T>
class HashIndex {
 public:
  /// The entry filed under `hash` that `same` accepts, or null.
  template <typename Same>
  T* Find(std::uint64_t hash, Same same) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].entry != nullptr; i = (i + 1) & mask) {
      if (slots_[i].hash == hash && same(*slots_[i].entry)) return slots_[i].entry;
    }
    return nullptr;
  }

  /// Asks for the slot a lookup of `hash` starts at, ahead of the lookup.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  /// Files `entry` under `hash`; no entry of the same key may be filed yet.
  void Add(std::uint64_t hash, T* entry) {
    if (2 * (count_ + 1) > slots_.size()) Grow(slots_.empty() ? 1024 : slots_.size() * 2);
    Place(hash, entry);
    ++count_;
  }

  /// Room for `n` entries in all, so that filing them grows nothing. A large table is cleared
  /// on `threads`, which then take its pages' first touch.
  void Reserve(std::size_t n, int threads = 1) {
    std::size_t size = slots_.empty() ? 1024 : slots_.size();
    while (size < 2 * n) size *= 2;
    if (size > slots_.size()) Grow(size, threads);
  }

  /// Calls f(entry) for every entry filed.
  template <typename F>
  void ForEach(F f) const {
    for (const Slot& s : slots_) {
      if (s.entry != nullptr) f(s.entry);
    }
  }

  /// The slots' memory.
  MemoryBlock Block() const { return {slots_.data(), slots_.capacity() * sizeof(Slot)}; }

 private:
  struct Slot {
    std::uint64_t hash;
    T* entry;  // null: the slot is free
  };

  void Place(std::uint64_t hash, T* entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = {hash, entry};
  }

  void Grow(std::size_t size, int threads = 1) {
    // Not cleared by the vector: the parts clear their own.
    UnclearedVector<Slot> old(size);
    ParallelFor(size, threads, 1 << 16, [&](std::size_t begin, std::size_t end) {
      std::fill(old.begin() + static_cast<std::ptrdiff_t>(begin),
                old.begin() + static_cast<std::ptrdiff_t>(end), Slot{0, nullptr});
    });
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.entry != nullptr) Place(s.hash, s.entry);
    }
  }

  UnclearedVector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace velmora
