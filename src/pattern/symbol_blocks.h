#pragma once
// Append-only storage of symbol strings, in large blocks that live as long as the store: a
// string costs a copy, where a heap block of its own would cost a call each way and, made
// on one thread and freed on another, a lock.

#include <cstddef>
#include <memory>
#include <vector>

#include "base/page_release.h"
#include "velm/symbol.h"

namespace velmora {

class SymbolBlocks {
 public:
  static constexpr std::size_t kBlock = 1000000;

  /// `where` names the store when its memory runs out; it must outlive the process.
  explicit SymbolBlocks(const char* where) : where_(where) {}
  SymbolBlocks(const SymbolBlocks&) = delete;
  SymbolBlocks& operator=(const SymbolBlocks&) = delete;

  /// A copy of `s`, of `length` symbols, end mark included.
  velm::CHAR* Store(const velm::CHAR* s, int length);
  /// Takes the room of `s` back when it is the string stored last; else keeps it.
  void GiveBack(const velm::CHAR* s);
  /// Adds the blocks to `out` (at least kBlock symbols each).
  void AddBlocks(std::vector<MemoryBlock>& out) const;

 private:
  const char* where_;
  std::vector<std::unique_ptr<velm::CHAR[]>> blocks_;
  velm::CHAR* mark_ = nullptr;
  velm::CHAR* last_ = nullptr;
  std::size_t room_ = 0;
};

}  // namespace velmora
