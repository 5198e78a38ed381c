#pragma once
// String: a -1-terminated CHAR string with its capacity, the base of the pattern records.
// Storage comes from the heap until UseStaticAllocation switches on the arena; from then on
// every new string is carved from the arena, which takes space back only in stack order.
// Heap storage goes back to the heap with its string.

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "velm/symbol.h"

namespace velm {

class String {
 public:
  /// Room for `size` symbols, holding the empty string; no storage when size < 0.
  explicit String(int size);
  /// Takes the source's capacity, not its length.
  String(const String& s);
  /// Exactly the room `p` needs; no storage for null.
  explicit String(const CHAR* p);
  /// Grows to twice the needed length when the capacity is too small.
  String& operator=(const CHAR* p);
  String& operator=(const String&) = delete;
  ~String();

  int operator==(const String& other) const { return CharStrCompare(str, other.str) == 0; }
  int operator<(const String& other) const { return CharStrCompare(str, other.str) < 0; }
  std::ostream& Print(std::ostream& os, const String& s) const;

  /// Uses `storage`, owned elsewhere, with room for `room` symbols; gives up the old storage.
  void Adopt(CHAR* storage, int room);

  CHAR* str = nullptr;
  int capacity = -1;

 private:
  void Release();

  bool onHeap_ = false;  // str was taken from the heap and goes back there
};

/// Switches on the arena with room for 2 x `units` CHARs; `units` may be large (64-bit).
/// Ends the process with a message when the memory cannot be had; that message speaks of -m
/// only when `fromOption` says the user chose the size.
void UseStaticAllocation(std::int64_t units, bool fromOption = true);

/// Arena state, for tests and figures.
struct ArenaState {
  bool inUse;
  std::size_t size;
  std::size_t used;
};
ArenaState Arena();

/// Back to heap mode with no arena; for tests only (the old arena is kept).
void ResetArenaForTest();

/// Frees the arena and goes back to heap mode; for fuzz targets, which make many runs in one
/// process. No string carved from the arena may be used afterwards.
void ReleaseArenaForTest();

}  // namespace velm
