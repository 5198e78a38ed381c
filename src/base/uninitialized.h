#pragma once
// UninitializedAllocator<T>: a vector's allocator whose new cells are default-initialized,
// which leaves plain types undefined. It is for tables that are sized first and then written
// whole: a vector's resize would clear them, touching every page on the thread that sizes the
// table, where the threads that fill it then touch them instead.

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velmora {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  explicit UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  /// A cell made without a value stays undefined.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

/// A vector whose resize leaves the new cells as they are.
template <typename T>
using UnclearedVector = std::vector<T, UninitializedAllocator<T>>;

}  // namespace velmora
