#pragma once
// A bound the scan takes at a seed before growing it: the extension of a seed by symbol t at
// position i grows on only through some symbol c at a later position j, and it cannot occur
// more often with c than the seed's occurrences hold t at i and c at j together; where it
// needs a symbol d after c too, d must be found so often both with t at i and with c at j.
// Those counts, for every pair of positions, come from one pass over the seed's occurrences,
// which lie in order through the texts; an extension that cannot reach the support so is left
// out before its occurrences are grouped, or read at the next level, which reads them
// scattered.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

struct SequenceStore;

class PairBound {
 public:
  /// The characters that take part in patterns (none 0) and, for each, the classes (symbols
  /// from velm::kFirstClass on) it is one of, or none; with more than kMostSymbols symbols in
  /// all, or more characters than are worth counting in pairs (31), no bound is found.
  PairBound(std::span<const std::uint8_t> characters,
            const std::vector<std::vector<std::int16_t>>& classesOf);

  static constexpr int kMostSymbols = 63;

  /// Counts, over the `n` occurrences `offset` (position-table indexes, ascending, of
  /// sequences `seq`), the pairs of characters at the positions behind them, and keeps for each
  /// position i of first .. last the symbols t whose extension there may grow on: some symbol c
  /// at a position j of i + 1 .. lastNext is found with t `least` times or more, and where
  /// lastAfter > lastNext, some symbol d at a position of j + 1 .. lastAfter is so found both
  /// with t at i and with c at j. False, and nothing kept, where the counts would take more
  /// room or time than the bound is worth.
  bool Find(const SequenceStore& store, const std::int32_t* offset, const std::int32_t* seq,
            std::int32_t n, int first, int last, int lastNext, int lastAfter, std::int32_t least);

  /// After Find returned true: whether the extension by symbol `s` at `position` may grow on.
  bool Grows(int position, int s) const {
    const std::uint8_t k = slot_[static_cast<std::size_t>(s)];
    return k != 0 && (grows_[static_cast<std::size_t>(position - first_)] >> k & 1) != 0;
  }
  /// Whether any extension at `position` may.
  bool AnyGrows(int position) const {
    return grows_[static_cast<std::size_t>(position - first_)] != 0;
  }

 private:
  // Per symbol: 1 + its place, the characters first, then the classes; 0 for none.
  std::vector<std::uint8_t> slot_;
  int size_ = 0;                                    // the characters, and 1 for none
  std::vector<std::vector<std::uint8_t>> members_;  // per class, its characters by place
  int first_ = 0;
  std::vector<std::int32_t> counts_;  // per pair of positions, size_ x size_
  // Per pair of positions and symbol at the first, the symbols at the second that pass.
  std::vector<std::uint64_t> passing_;
  std::vector<std::uint64_t> grows_;  // per position: a bit per symbol by its place
};

}  // namespace velmora
