#include "convolve/maximality.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "base/flags.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"
#include "velm/die.h"

namespace velmora {
namespace {

using velm::CHAR;

constexpr const char* kOutOfMemoryWhere = "ReportedStringStore::Store()";

auto Key(const SignatureFields& f) {
  return std::tie(f.gapSum, f.support, f.seqCount, f.firstSeq, f.lastSeq, f.firstGap, f.lastGap);
}

// Characters and classes get separate halves of the word; a shared bit only weakens the
// index, never wrongs it.
std::uint64_t KindBit(CHAR c) {
  const unsigned k = c < velm::kFirstClass ? static_cast<unsigned>(c) % 32
                                           : 32 + static_cast<unsigned>(c - velm::kFirstClass) % 32;
  return std::uint64_t{1} << k;
}

std::uint64_t Kinds(const CHAR* s, int len) {
  std::uint64_t kinds = 0;
  for (int i = 0; i < len; ++i) {
    if (s[i] != velm::kDot) kinds |= KindBit(s[i]);
  }
  return kinds;
}

// Pairs further apart are left out: a long string would cost the square of its length.
constexpr int kPairReach = 32;

void AddPair(std::uint64_t* pairs, CHAR x, CHAR y, int distance) {
  const auto h = (static_cast<unsigned>(x) * 31u + static_cast<unsigned>(y)) * 17u +
                 static_cast<unsigned>(distance);
  pairs[(h >> 6) & 1] |= std::uint64_t{1} << (h & 63);
}

std::uint64_t Hash(const SignatureFields& f) {
  std::uint64_t h = 0;
  for (const std::int32_t x :
       {f.gapSum, f.support, f.seqCount, f.firstSeq, f.lastSeq, f.firstGap, f.lastGap}) {
    h = (h ^ static_cast<std::uint32_t>(x)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

bool Signature::operator==(const SignatureFields& o) const { return Key(fields) == Key(o); }

const CHAR* ReportedStringStore::Store(const CHAR* s) {
  const std::size_t need = static_cast<std::size_t>(velm::CharStrLength(s)) + 1;
  if (room_ < need) {
    // A string longer than a block gets a block of its own size.
    std::size_t size = std::max(kBlock, need);
    velm::OutOfMemoryPlace place(kOutOfMemoryWhere);
    blocks_.emplace_back(new (std::nothrow) CHAR[size]);
    if (blocks_.back() == nullptr) velm::OutOfMemory(kOutOfMemoryWhere);
    mark_ = blocks_.back().get();
    room_ = size;
  }
  CHAR* copy = velm::CharStrCopy(mark_, s);
  mark_ += need;
  room_ -= need;
  return copy;
}

MaximalityDirectory::~MaximalityDirectory() {
  table_.ForEach([](Signature* s) { delete s; });
}

Signature* MaximalityDirectory::Find(const SignatureFields& f, std::uint64_t hash) const {
  return table_.Find(hash, [&f](const Signature& s) { return s == f; });
}

bool MaximalityDirectory::IsMaximal(Pattern& p) {
  const SignatureFields f = GetSignature(p, store_.positions.data());
  Signature* entry = Find(f, Hash(f));
  if (entry == nullptr) return true;
  if (!entry->indexed) Index(*entry);
  Prepare(p.symbols());
  const ReportedStrings& strings = entry->strings;
  if (!flags_.removeOverlapping && p.offsetCount > 0) {
    // A pattern's offsets are all its occurrences, so a string with an equal signature (as
    // many occurrences) contains it only where every occurrence of the one is an occurrence of
    // the other: at the shift between their first occurrences. Only the strings that begin
    // that far before it, at most, are looked at.
    const std::int32_t first = p.offsets[0];
    auto r =
        std::lower_bound(strings.begin(), strings.end(), first - (entry->longest - testedLen_),
                         [](const ReportedString& s, std::int32_t at) { return s.first < at; });
    for (; r != strings.end() && r->first <= first; ++r) {
      const int shift = first - r->first;
      if (shift <= r->length - testedLen_ && !RuledOut(*r) && ContainsAt(r->symbols, shift)) {
        return false;
      }
    }
    return true;
  }
  // With overlaps removed, a pattern keeps only some of its occurrences: any shift may do.
  for (const ReportedString& r : strings) {
    if (!RuledOut(r) && ContainsPrepared(r.symbols, r.length)) return false;
  }
  return true;
}

void MaximalityDirectory::Prefetch(const Pattern& p) const {
  if (p.known.firstSeq < 0 || p.offsetCount == 0) return;
  // A known signature reads nothing but the pattern itself.
  table_.Prefetch(Hash(KnownSignature(p)));
}

void MaximalityDirectory::RegisterMaximal(Pattern& p) {
  const SignatureFields f = GetSignature(p, store_.positions.data());
  const std::uint64_t hash = Hash(f);
  Signature* found = Find(f, hash);
  if (found == nullptr) {
    found = new Signature(f);
    table_.Add(hash, found);
  }
  Signature& entry = *found;
  const CHAR* stored = strings_.Store(p.symbols());
  const int len = velm::CharStrLength(stored);
  const std::int32_t first = p.offsetCount > 0 ? p.offsets[0] : -1;
  ReportedString r{stored, len, first, 0, {0, 0}};
  if (entry.indexed) Index(r);
  entry.strings.Insert(r);
  entry.longest = std::max(entry.longest, len);
}

void MaximalityDirectory::Index(Signature& entry) {
  for (ReportedString& r : entry.strings) Index(r);
  entry.indexed = true;
}

void MaximalityDirectory::Index(ReportedString& r) {
  r.kinds = Kinds(r.symbols, r.length);
  r.pairs[0] = r.pairs[1] = 0;
  for (int x = 0; x < r.length; ++x) {
    if (r.symbols[x] == velm::kDot) continue;
    for (int y = x + 1; y < std::min(r.length, x + kPairReach); ++y) {
      if (r.symbols[y] != velm::kDot) AddPair(r.pairs, r.symbols[x], r.symbols[y], y - x);
    }
  }
}

void ReportedStrings::Insert(const ReportedString& r) {
  if (size_ == 0) {
    one_ = r;
    size_ = 1;
    return;
  }
  if (size_ == 1) more_.push_back(one_);
  auto at = std::upper_bound(more_.begin(), more_.end(), r.first,
                             [](std::int32_t f, const ReportedString& s) { return f < s.first; });
  more_.insert(at, r);
  size_ = more_.size();
}

bool MaximalityDirectory::IsContained(const CHAR* tested, const CHAR* reported) {
  Prepare(tested);
  return ContainsPrepared(reported, velm::CharStrLength(reported));
}

bool MaximalityDirectory::RuledOut(const ReportedString& r) const {
  if (r.length < testedLen_ || (needAll_ & ~r.kinds) != 0) return true;
  if ((needPairs_[0] & ~r.pairs[0]) != 0 || (needPairs_[1] & ~r.pairs[1]) != 0) return true;
  for (std::uint64_t any : needAny_) {
    if ((any & r.kinds) == 0) return true;
  }
  return false;
}

void MaximalityDirectory::Prepare(const CHAR* tested) {
  tested_ = tested;
  testedLen_ = velm::CharStrLength(tested);
  fixedAt_.clear();
  for (int j = 0; j < testedLen_; ++j) {
    if (tested[j] != velm::kDot) fixedAt_.push_back(j);
  }
  if (flags_.bracketMode && covers_.empty()) BuildCoverage();
  // A character is matched only by itself; a class by itself or a symbol it covers.
  needAll_ = 0;
  needAny_.clear();
  for (int j : fixedAt_) {
    const CHAR c = tested[j];
    if (c >= velm::kFirstClass && flags_.bracketMode) {
      const std::uint64_t any =
          KindBit(c) | coverKinds_[static_cast<std::size_t>(c - velm::kFirstClass)];
      if (std::find(needAny_.begin(), needAny_.end(), any) == needAny_.end()) {
        needAny_.push_back(any);
      }
    } else {
      needAll_ |= KindBit(c);
    }
  }
  // Two characters of the tested pattern stand at their distance in a string containing it.
  needPairs_[0] = needPairs_[1] = 0;
  for (std::size_t x = 0; x < fixedAt_.size(); ++x) {
    const CHAR cx = tested[fixedAt_[x]];
    if (cx >= velm::kFirstClass && flags_.bracketMode) continue;
    for (std::size_t y = x + 1; y < fixedAt_.size(); ++y) {
      if (fixedAt_[y] - fixedAt_[x] >= kPairReach) break;
      const CHAR cy = tested[fixedAt_[y]];
      if (cy >= velm::kFirstClass && flags_.bracketMode) continue;
      AddPair(needPairs_, cx, cy, fixedAt_[y] - fixedAt_[x]);
    }
  }
}

void MaximalityDirectory::BuildCoverage() {
  // covers_[k] holds every symbol that class k covers: its characters and its subclasses.
  covers_.resize(static_cast<std::size_t>(brackets_.classCount()));
  coverKinds_.assign(static_cast<std::size_t>(brackets_.classCount()), 0);
  for (int k = 0; k < brackets_.classCount(); ++k) {
    const auto y = static_cast<CHAR>(velm::kFirstClass + k);
    for (int x = 1; x < velm::kFirstClass + brackets_.classCount(); ++x) {
      if (CompareCoverage(brackets_, static_cast<CHAR>(x), y) == 1) {
        covers_[static_cast<std::size_t>(k)].set(static_cast<std::size_t>(x));
        coverKinds_[static_cast<std::size_t>(k)] |= KindBit(static_cast<CHAR>(x));
      }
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
