#include "scan/pair_bound.h"

#include <algorithm>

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
                     std::int32_t least) {
  if (slot_.empty() || first > last || last >= lastNext) return false;
  const int width = lastNext - first + 1;
  const int rows = last - first + 1;
  // The pairs of row i follow each other, one per later position.
  std::array<int, kMostPairs> pairsBefore{};
  int pairs = 0;
  for (int i = 0; i < rows; ++i) {
    if (pairs + width - 1 - i > kMostPairs) return false;
    pairsBefore[static_cast<std::size_t>(i)] = pairs;
    pairs += width - 1 - i;
  }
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
      std::int32_t* cell =
          counts + static_cast<std::size_t>(pairsBefore[static_cast<std::size_t>(i)]) * square +
          t * symbols;
      for (int j = i + 1; j < width; ++j, cell += square) ++cell[at[static_cast<std::size_t>(j)]];
    }
  }
  grows_.assign(static_cast<std::size_t>(rows), 0);
  const std::size_t characters = symbols - 1;
  const std::size_t all = characters + members_.size();
  // Per character at j: how often a symbol at i is found with it.
  std::array<std::int32_t, kMostCharacters + 1> with{};
  for (int i = 0; i < rows; ++i) {
    std::uint64_t& grows = grows_[static_cast<std::size_t>(i)];
    const std::int32_t* pair =
        counts + static_cast<std::size_t>(pairsBefore[static_cast<std::size_t>(i)]) * square;
    for (int j = i + 1; j < width; ++j, pair += square) {
      for (std::size_t t = 1; t <= all; ++t) {
        if ((grows >> t & 1) != 0) continue;
        // Cell 0 counts the occurrences with none at j.
        const std::int32_t* row = pair + t * symbols;
        if (t > characters) {
          with.fill(0);
          for (const std::uint8_t a : members_[t - characters - 1]) {
            for (std::size_t c = 1; c <= characters; ++c) with[c] += pair[a * symbols + c];
          }
          row = with.data();
        }
        std::int32_t most = *std::max_element(row + 1, row + symbols);
        for (const std::vector<std::uint8_t>& members : members_) {
          std::int32_t sum = 0;
          for (const std::uint8_t c : members) sum += row[c];
          most = std::max(most, sum);
        }
        if (most >= least) grows |= std::uint64_t{1} << t;
      }
    }
  }
  first_ = first;
  return true;
}

}  // namespace velmora
