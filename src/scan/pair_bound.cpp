#include "scan/pair_bound.h"

#include <algorithm>
#include <bit>

#include "input/sequence_store.h"
#include "velm/symbol.h"

namespace velmora {
namespace {

// Each occurrence counts this many pairs at most: a wide template's pairs would cost more than
// the levels they spare.
constexpr int kMostPairs = 64;
// The characters counted at most, so that the counts of a pair of positions, one per pair of
// characters, stay within 4 KB.
constexpr std::size_t kMostCharacters = 31;

}  // namespace

PairBound::PairBound(std::span<const std::uint8_t> characters,
                     const std::vector<std::vector<std::int16_t>>& classesOf) {
  if (characters.size() > kMostCharacters) return;
  slot_.assign(velm::kSymbolCount, 0);
  const auto count = static_cast<int>(characters.size());
  for (int k = 0; k < count; ++k) {
    slot_[characters[static_cast<std::size_t>(k)]] = static_cast<std::uint8_t>(k + 1);
  }
  int next = count + 1;
  for (std::size_t k = 0; k < classesOf.size(); ++k) {
    for (const std::int16_t c : classesOf[k]) {
      std::uint8_t& slot = slot_[static_cast<std::size_t>(c)];
      if (slot == 0) {
        if (next > kMostSymbols) {
          slot_.clear();
          return;
        }
        slot = static_cast<std::uint8_t>(next++);
        members_.emplace_back();
      }
      members_[static_cast<std::size_t>(slot - count - 1)].push_back(
          static_cast<std::uint8_t>(k + 1));
    }
  }
  size_ = count + 1;
}

bool PairBound::Find(const SequenceStore& store, const std::int32_t* offset,
                     const std::int32_t* seq, std::int32_t n, int first, int last, int lastNext,
                     int lastAfter, std::int32_t least) {
  if (slot_.empty() || first > last || last >= lastNext) return false;
  // Positions first .. the last one counted; each before the last starts pairs with those
  // after it (only those up to `last`, where no third symbol is asked for). Where the pairs
  // a third symbol needs are too many, the bound asks for none.
  const int positions = lastAfter - first + 1;
  const bool further = lastAfter > lastNext && positions * (positions - 1) / 2 <= kMostPairs;
  const int width = (further ? lastAfter : lastNext) - first + 1;
  const int rows = further ? width - 1 : last - first + 1;
  // The pairs of row i follow each other, one per later position.
  std::array<int, kMostPairs + 1> pairsBefore{};
  int pairs = 0;
  for (int i = 0; i < rows; ++i) {
    if (pairs + width - 1 - i > kMostPairs) return false;
    pairsBefore[static_cast<std::size_t>(i)] = pairs;
    pairs += width - 1 - i;
  }
  const auto pairOf = [&](int i, int j) {
    return static_cast<std::size_t>(pairsBefore[static_cast<std::size_t>(i)] + j - i - 1);
  };
  const auto symbols = static_cast<std::size_t>(size_);
  const std::size_t square = symbols * symbols;
  counts_.assign(static_cast<std::size_t>(pairs) * square, 0);
  std::int32_t* counts = counts_.data();
  const std::uint8_t* index = slot_.data();
  const std::int32_t* seqEnd = store.seqEnd.data();
  constexpr std::int32_t kAhead = 16;
  std::array<std::uint8_t, kMostPairs + 1> at{};
  for (std::int32_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(store.Text(offset[k + kAhead], seq[k + kAhead]) + first);
    const std::int32_t o = offset[k];
    const std::int32_t s = seq[k];
    // The positions still inside the sequence; past its end, none.
    const int inside = std::clamp(seqEnd[s] - o - first, 0, width);
    const unsigned char* text = store.Text(o, s) + first;
    for (int r = 0; r < inside; ++r) at[static_cast<std::size_t>(r)] = index[text[r]];
    for (int r = inside; r < width; ++r) at[static_cast<std::size_t>(r)] = 0;
    for (int i = 0; i < rows; ++i) {
      const std::size_t t = at[static_cast<std::size_t>(i)];
      if (t == 0) continue;
      std::int32_t* cell = counts + pairOf(i, i + 1) * square + t * symbols;
      for (int j = i + 1; j < width; ++j, cell += square) ++cell[at[static_cast<std::size_t>(j)]];
    }
  }
  // Per pair of positions and symbol t at the first: the symbols at the second found with it
  // `least` times or more, as bits by place.
  const std::size_t characters = symbols - 1;
  const std::size_t all = characters + members_.size();
  passing_.assign(static_cast<std::size_t>(pairs) * (all + 1), 0);
  // Per character at the second position: how often a symbol at the first is found with it.
  std::array<std::int32_t, kMostCharacters + 1> with{};
  for (std::size_t pair = 0; pair < static_cast<std::size_t>(pairs); ++pair) {
    const std::int32_t* cells = counts + pair * square;
    for (std::size_t t = 1; t <= all; ++t) {
      // Cell 0 counts the occurrences with none at the second position.
      const std::int32_t* row = cells + t * symbols;
      if (t > characters) {
        with.fill(0);
        for (const std::uint8_t a : members_[t - characters - 1]) {
          for (std::size_t c = 1; c <= characters; ++c) with[c] += cells[a * symbols + c];
        }
        row = with.data();
      }
      std::uint64_t passing = 0;
      for (std::size_t c = 1; c <= characters; ++c) {
        passing |= static_cast<std::uint64_t>(row[c] >= least) << c;
      }
      for (std::size_t k = 0; k < members_.size(); ++k) {
        std::int32_t sum = 0;
        for (const std::uint8_t c : members_[k]) sum += row[c];
        passing |= static_cast<std::uint64_t>(sum >= least) << (characters + 1 + k);
      }
      passing_[pair * (all + 1) + t] = passing;
    }
  }
  const auto passingOf = [&](int i, int j, std::size_t t) {
    return passing_[pairOf(i, j) * (all + 1) + t];
  };
  // An extension by t at i grows on through a symbol c at j; where a symbol d at m > j must
  // follow, d is found often enough both with t at i and with c at j.
  const int nextLast = lastNext - first;
  grows_.assign(static_cast<std::size_t>(last - first + 1), 0);
  for (int i = 0; i <= last - first; ++i) {
    std::uint64_t& grows = grows_[static_cast<std::size_t>(i)];
    for (std::size_t t = 1; t <= all; ++t) {
      bool grown = false;
      for (int j = i + 1; j <= nextLast && !grown; ++j) {
        const std::uint64_t next = passingOf(i, j, t);
        if (!further) {
          grown = next != 0;
          continue;
        }
        for (std::uint64_t c = next; c != 0 && !grown; c &= c - 1) {
          const auto slot = static_cast<std::size_t>(std::countr_zero(c));
          for (int m = j + 1; m < width && !grown; ++m) {
            grown = (passingOf(i, m, t) & passingOf(j, m, slot)) != 0;
          }
        }
      }
      if (grown) grows |= std::uint64_t{1} << t;
    }
  }
  first_ = first;
  return true;
}

}  // namespace velmora
