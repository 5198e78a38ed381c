#pragma once
// SymbolOffsetLists: for every symbol that can be fixed in a pattern (456 codes), the positions
// where it occurs, ascending, with the number of different sequences among them. Built once
// the input is loaded; the seed loop reads them and then gives their memory back.
//
// The positions of all symbols stand in one array, grouped by symbol (a counting sort of the
// input), as position-table indexes: 4 bytes a position, walked in address order.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/uninitialized.h"
#include "velm/symbol.h"

namespace velmora {

struct BracketTable;
struct RunFlags;
struct SequenceStore;

/// Whether a character takes part in discovery: never a NUL byte (the dot's code), and with
/// -u only A to Z.
inline bool TakesPart(int c, bool uppercaseOnly) {
  return c > 0 && (!uppercaseOnly || (c >= 'A' && c <= 'Z'));
}

/// The symbols each byte value stands for: its own, when it takes part, and then in bracket mode
/// the classes holding it, ascending. None for a byte that takes no part. The offset lists enter
/// a position under these, and the scan counts an occurrence under them.
class SymbolsOfBytes {
 public:
  SymbolsOfBytes(const RunFlags& flags, const BracketTable& brackets);

  /// Byte c's symbols, its own first.
  std::span<const std::int16_t> Of(int c) const {
    return {slots_.data() + from_[c], static_cast<std::size_t>(from_[c + 1] - from_[c])};
  }
  /// The classes among them.
  std::span<const std::int16_t> ClassesOf(int c) const {
    const std::span<const std::int16_t> all = Of(c);
    return all.empty() ? all : all.subspan(1);
  }
  /// The most classes a byte is in.
  std::size_t MostClasses() const { return mostClasses_; }

 private:
  std::array<std::int32_t, 257> from_{};
  std::vector<std::int16_t> slots_;
  std::size_t mostClasses_ = 0;
};

class SymbolOffsetLists {
 public:
  /// Enters every loaded position under its character and, in bracket mode, its classes.
  void Build(const SequenceStore& store, const RunFlags& flags, const BracketTable& brackets);

  /// The positions (position-table indexes, ascending) of symbol `s`.
  std::span<const std::int32_t> symbolList(int s) const {
    return {offsets_.data() + start_[s], static_cast<std::size_t>(start_[s + 1] - start_[s])};
  }
  int symbolSeqCount(int s) const { return seqCounts_[s]; }

  /// Gives the memory back; the counts stay.
  void EmptyAll();

 private:
  // Not cleared when sized: every cell is written by the second pass, on the thread that
  // writes it.
  UnclearedVector<std::int32_t> offsets_;
  std::array<std::int64_t, velm::kSymbolCount + 1> start_{};
  std::array<int, velm::kSymbolCount> seqCounts_{};
};

}  // namespace velmora
