#pragma once
// Scratch<T>: a buffer whose contents never outlive one use. It grows without copying or
// clearing what it held: a vector's resize would clear the new cells and copy the old ones,
// touching memory that the use may never reach. A copy starts empty.

#include <algorithm>
#include <cstddef>
#include <memory>

namespace velmora {

template <typename T>
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) {}
  Scratch& operator=(const Scratch&) { return *this; }
  Scratch(Scratch&&) noexcept = default;
  Scratch& operator=(Scratch&&) noexcept = default;

  /// Room for `n` cells, their contents undefined. Grows by half at least, so that a run of
  /// slowly rising needs asks for memory a few times only; cells never used are never touched.
  T* Room(std::size_t n) {
    if (n > size_) {
      const std::size_t size = std::max(n, size_ + size_ / 2);
      data_.reset();  // the old cells go before the new are asked for
      data_.reset(new T[size]);
      size_ = size;
    }
    return data_.get();
  }
  T* data() const { return data_.get(); }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace velmora
