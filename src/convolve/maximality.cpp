#include "convolve/maximality.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "base/flags.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"

namespace velmora {
namespace {

using velm::CHAR;

auto Key(const SignatureFields& f) {
  return std::tie(f.gapSum, f.support, f.seqCount, f.firstSeq, f.lastSeq, f.firstGap, f.lastGap);
}

// A filter bit from a key: the top nine bits of its golden-ratio product. Returns the bit.
unsigned Mark(ContainmentFilter& filter, std::uint64_t key) {
  const auto bit = static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 55);
  filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  return bit;
}

// Keys of the three kinds of bits; a symbol (below 512) takes 9 bits of a key.
std::uint64_t PlacedKey(std::int32_t at, CHAR c) {
  return (std::uint64_t{static_cast<std::uint32_t>(at)} << 9) | static_cast<std::uint16_t>(c);
}
std::uint64_t KindKey(CHAR c) { return (std::uint64_t{1} << 48) | static_cast<std::uint16_t>(c); }
std::uint64_t PairKey(CHAR x, CHAR y, int distance) {
  return (std::uint64_t{2} << 48) | (std::uint64_t{static_cast<std::uint16_t>(x)} << 23) |
         (std::uint64_t{static_cast<std::uint16_t>(y)} << 5) | static_cast<std::uint64_t>(distance);
}

// Pairs further apart are left out: a long string would cost the square of its length.
constexpr int kPairReach = 32;

}  // namespace

bool Signature::operator==(const SignatureFields& o) const { return Key(fields) == Key(o); }

MaximalityDirectory::~MaximalityDirectory() {
  table_.ForEach([](Signature* s) { delete s; });
}

Signature* MaximalityDirectory::Find(const SignatureFields& f, std::uint64_t hash) const {
  return table_.Find(hash, [&f](const Signature& s) { return s == f; });
}

bool MaximalityDirectory::IsMaximal(Pattern& p) {
  const SignatureFields f = GetSignature(p, store_.positions.data());
  Signature* entry = Find(f, SignatureHash(f));
  if (entry == nullptr) return true;
  if (entry->index == nullptr) Index(*entry);
  const std::int32_t first = p.offsetCount > 0 ? p.offsets[0] : -1;
  Prepare(p.symbols(), first);
  const ReportedStrings& strings = entry->strings;
  if (!filtered_) {
    for (const ReportedString& r : strings) {
      if (Contains(r, first)) return false;
    }
    return true;
  }
  const SignatureFilters& index = *entry->index;
  if (index.rows.empty()) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
      if (!Lacks(index.filters[i]) && Contains(strings[i], first)) return false;
    }
    return true;
  }
  // The needed rows' words, ANDed 512 strings at a time, leave the strings that have every
  // needed bit.
  const std::size_t n = strings.size();
  const std::size_t words = (n + 63) / 64;
  constexpr std::size_t kRun = 8;
  for (std::size_t from = 0; from < words; from += kRun) {
    const std::size_t m = std::min(kRun, words - from);
    std::array<std::uint64_t, kRun> left;
    left.fill(~std::uint64_t{0});
    if (from + m == words && n % 64 != 0) left[m - 1] = (std::uint64_t{1} << (n % 64)) - 1;
    for (const int bit : needBits_) {
      const std::uint64_t* row = index.rows.data() + static_cast<std::size_t>(bit) * index.rowWords;
      for (std::size_t k = 0; k < m; ++k) left[k] &= row[from + k];
    }
    for (std::size_t k = 0; k < m; ++k) {
      for (std::uint64_t bits = left[k]; bits != 0; bits &= bits - 1) {
        const std::size_t i = (from + k) * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (Contains(strings[i], first)) return false;
      }
    }
  }
  return true;
}

bool MaximalityDirectory::Contains(const ReportedString& r, std::int32_t first) const {
  if (!flags_.removeOverlapping && first >= 0) {
    // A pattern's offsets are all its occurrences, so a string with an equal signature (as
    // many occurrences) contains it only where every occurrence of the one is an occurrence of
    // the other: at the shift between their first occurrences.
    const std::int32_t shift = first - r.first;
    return shift >= 0 && shift <= r.length - testedLen_ && ContainsAt(r.symbols, shift);
  }
  // With overlaps removed, a pattern keeps only some of its occurrences: any shift may do.
  return ContainsPrepared(r.symbols, r.length);
}

void MaximalityDirectory::RegisterMaximal(Pattern& p) {
  const SignatureFields f = GetSignature(p, store_.positions.data());
  const std::uint64_t hash = SignatureHash(f);
  Signature* found = Find(f, hash);
  if (found == nullptr) {
    found = new Signature(f);
    table_.Add(hash, found);
  }
  Signature& entry = *found;
  const int len = velm::CharStrLength(p.symbols());
  // An elementary pattern's symbols live in the sample set to the end of the run; a grown
  // pattern's go with it.
  const CHAR* stored = p.seedIndex >= 0 ? p.symbols() : strings_.Store(p.symbols(), len);
  const std::int32_t first = p.offsetCount > 0 ? p.offsets[0] : -1;
  const ReportedString r{stored, len, first};
  entry.strings.Add(r);
  if (entry.index != nullptr) File(*entry.index, entry.strings.size() - 1, Filter(r));
}

void MaximalityDirectory::Index(Signature& entry) {
  entry.index = std::make_unique<SignatureFilters>();
  SignatureFilters& index = *entry.index;
  const ReportedStrings& strings = entry.strings;
  if (strings.size() < kSidewaysFrom) {
    for (const ReportedString& r : strings) index.filters.push_back(Filter(r));
    return;
  }
  Widen(index, (strings.size() + 63) / 64);
  for (std::size_t i = 0; i < strings.size(); ++i) Turn(index, i, Filter(strings[i]));
}

void MaximalityDirectory::File(SignatureFilters& index, std::size_t i,
                               const ContainmentFilter& filter) {
  if (index.rows.empty() && i + 1 < kSidewaysFrom) {
    index.filters.push_back(filter);
    return;
  }
  // Few strings are as quickly ruled out one by one; many, 64 at a time.
  if (index.rows.empty()) {
    Widen(index, 2);
    for (std::size_t k = 0; k < i; ++k) Turn(index, k, index.filters[k]);
    std::vector<ContainmentFilter>().swap(index.filters);
  }
  if (i / 64 >= index.rowWords) Widen(index, index.rowWords * 2);
  Turn(index, i, filter);
}

void MaximalityDirectory::Widen(SignatureFilters& index, std::size_t words) {
  std::vector<std::uint64_t> rows(static_cast<std::size_t>(kFilterBits) * words, 0);
  for (std::size_t r = 0; r < static_cast<std::size_t>(kFilterBits) && index.rowWords > 0; ++r) {
    std::copy_n(index.rows.begin() + static_cast<std::ptrdiff_t>(r * index.rowWords),
                index.rowWords, rows.begin() + static_cast<std::ptrdiff_t>(r * words));
  }
  index.rows.swap(rows);
  index.rowWords = words;
}

void MaximalityDirectory::Turn(SignatureFilters& index, std::size_t i,
                               const ContainmentFilter& filter) {
  std::uint64_t* word = index.rows.data() + i / 64;
  const std::uint64_t mine = std::uint64_t{1} << (i % 64);
  for (std::size_t w = 0; w < filter.size(); ++w) {
    for (std::uint64_t bits = filter[w]; bits != 0; bits &= bits - 1) {
      word[(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * index.rowWords] |= mine;
    }
  }
}

// A string's bits stand for every symbol each of its fixed symbols can stand for: itself and
// the classes that cover it. Placed, at the place in the sequences where it first occurs;
// else each kind of symbol, and pairs of characters by their distance.
ContainmentFilter MaximalityDirectory::Filter(const ReportedString& r) {
  const bool placed = !flags_.removeOverlapping;
  ContainmentFilter filter{};
  // A string without occurrences (none is reported) has no place: it is never ruled out.
  if (placed && r.first < 0) {
    filter.fill(~std::uint64_t{0});
    return filter;
  }
  for (int x = 0; x < r.length; ++x) {
    const CHAR c = r.symbols[x];
    if (c == velm::kDot) continue;
    ForEachCover(c, [&](CHAR u) { Mark(filter, placed ? PlacedKey(r.first + x, u) : KindKey(u)); });
    if (placed || c >= velm::kFirstClass) continue;
    for (int y = x + 1; y < std::min(r.length, x + kPairReach); ++y) {
      const CHAR d = r.symbols[y];
      if (d != velm::kDot && d < velm::kFirstClass) Mark(filter, PairKey(c, d, y - x));
    }
  }
  return filter;
}

template <typename F>
void MaximalityDirectory::ForEachCover(CHAR c, F add) {
  add(c);
  if (!flags_.bracketMode) return;
  if (coverStart_.empty()) BuildCoverage();
  const auto x = static_cast<std::size_t>(c);
  for (std::size_t k = coverStart_[x]; k < coverStart_[x + 1]; ++k) add(coveredBy_[k]);
}

void ReportedStrings::Add(const ReportedString& r) {
  if (size_ == 0) {
    one_ = r;
  } else {
    if (size_ == 1) more_.push_back(one_);
    more_.push_back(r);
  }
  ++size_;
}

bool MaximalityDirectory::Placed(std::int32_t first) const {
  return !flags_.removeOverlapping && first >= 0;
}

// A fixed symbol of the tested pattern needs the bit of itself, which a string containing it
// marks: a character is matched only by itself, a class by itself or a symbol it covers.
void MaximalityDirectory::Prepare(const CHAR* tested, std::int32_t first) {
  tested_ = tested;
  testedLen_ = velm::CharStrLength(tested);
  // No branch on where the dots stand.
  fixedAt_.resize(static_cast<std::size_t>(testedLen_));
  std::size_t fixed = 0;
  for (int j = 0; j < testedLen_; ++j) {
    fixedAt_[fixed] = j;
    fixed += static_cast<std::size_t>(tested[j] != velm::kDot);
  }
  fixedAt_.resize(fixed);
  if (flags_.bracketMode && coverStart_.empty()) BuildCoverage();
  placedNeed_ = Placed(first);
  // Strings are placed unless overlaps are removed: needs of the other kind say nothing.
  filtered_ = placedNeed_ == !flags_.removeOverlapping;
  need_ = {};
  // Each bit is noted as it is marked (one may come twice, which the test does not mind),
  // rather than gathered from the filter's words after.
  needBits_.clear();
  const auto need = [this](std::uint64_t key) {
    needBits_.push_back(static_cast<int>(Mark(need_, key)));
  };
  for (std::size_t x = 0; x < fixedAt_.size(); ++x) {
    const CHAR cx = tested[fixedAt_[x]];
    if (placedNeed_) {
      need(PlacedKey(first + fixedAt_[x], cx));
      continue;
    }
    need(KindKey(cx));
    if (cx >= velm::kFirstClass) continue;
    for (std::size_t y = x + 1; y < fixedAt_.size(); ++y) {
      if (fixedAt_[y] - fixedAt_[x] >= kPairReach) break;
      const CHAR cy = tested[fixedAt_[y]];
      if (cy < velm::kFirstClass) need(PairKey(cx, cy, fixedAt_[y] - fixedAt_[x]));
    }
  }
}

void MaximalityDirectory::BuildCoverage() {
  // covers_[k] holds every symbol that class k covers: its characters and its subclasses.
  const int symbols = velm::kFirstClass + brackets_.classCount();
  covers_.resize(static_cast<std::size_t>(brackets_.classCount()));
  std::vector<std::vector<CHAR>> above(static_cast<std::size_t>(symbols));
  for (int k = 0; k < brackets_.classCount(); ++k) {
    const auto y = static_cast<CHAR>(velm::kFirstClass + k);
    for (int x = 1; x < symbols; ++x) {
      if (CompareCoverage(brackets_, static_cast<CHAR>(x), y) == 1) {
        covers_[static_cast<std::size_t>(k)].set(static_cast<std::size_t>(x));
        above[static_cast<std::size_t>(x)].push_back(y);
      }
    }
  }
  coverStart_.assign(static_cast<std::size_t>(velm::kSymbolCount) + 1, 0);
  for (int x = 0; x < velm::kSymbolCount; ++x) {
    const std::size_t n = x < symbols ? above[static_cast<std::size_t>(x)].size() : 0;
    coverStart_[static_cast<std::size_t>(x) + 1] = coverStart_[static_cast<std::size_t>(x)] + n;
    if (n > 0) {
      coveredBy_.insert(coveredBy_.end(), above[static_cast<std::size_t>(x)].begin(),
                        above[static_cast<std::size_t>(x)].end());
    }
  }
}

bool MaximalityDirectory::ContainsPrepared(const CHAR* b, int lenB) const {
  if (testedLen_ == 0) return true;
  if (testedLen_ > lenB) return false;
  for (int i = 0; i <= lenB - testedLen_; ++i) {
    if (ContainsAt(b, i)) return true;
  }
  return false;
}

bool MaximalityDirectory::ContainsAt(const CHAR* b, int i) const {
  if (testedLen_ == 0) return true;
  const CHAR* a = tested_;
  // A fixed symbol is matched by the same symbol, or in bracket mode by one its class covers;
  // never by a dot.
  auto matches = [this](CHAR want, CHAR got) {
    if (got == want) return true;
    return want >= velm::kFirstClass && flags_.bracketMode && got != velm::kDot &&
           covers_[static_cast<std::size_t>(want - velm::kFirstClass)].test(
               static_cast<std::size_t>(got));
  };
  if (b[i] == velm::kDot || !matches(a[0], b[i])) return false;
  for (int j : fixedAt_) {
    if (!matches(a[j], b[i + j])) return false;
  }
  return true;
}

}  // namespace velmora
