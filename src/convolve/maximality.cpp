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

}  // namespace

bool Signature::operator==(const Signature& o) const { return Key(fields) == Key(o.fields); }
bool Signature::operator<(const Signature& o) const { return Key(fields) < Key(o.fields); }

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

Signature& MaximalityDirectory::Entry(Pattern& p) {
  Signature probe(GetSignature(p, store_.positions.data()));
  return *tree_.RB_Insert(probe, velm::COPY)->item;
}

bool MaximalityDirectory::IsMaximal(Pattern& p) {
  Signature& entry = Entry(p);
  if (entry.strings.first == nullptr) return true;
  Prepare(p.symbols());
  for (velm::ListNode<CHAR>* n = entry.strings.first; n != nullptr; n = n->next) {
    if (ContainsPrepared(n->item)) return false;
  }
  return true;
}

void MaximalityDirectory::RegisterMaximal(Pattern& p) {
  Signature& entry = Entry(p);
  // The cast only satisfies the list's item type; stored strings are never written again.
  entry.strings.InsertFirst(
      new velm::ListNode<CHAR>(const_cast<CHAR*>(strings_.Store(p.symbols()))));
}

bool MaximalityDirectory::IsContained(const CHAR* tested, const CHAR* reported) {
  Prepare(tested);
  return ContainsPrepared(reported);
}

void MaximalityDirectory::Prepare(const CHAR* tested) {
  tested_ = tested;
  testedLen_ = velm::CharStrLength(tested);
  fixedAt_.clear();
  for (int j = 0; j < testedLen_; ++j) {
    if (tested[j] != velm::kDot) fixedAt_.push_back(j);
  }
  if (flags_.bracketMode && covers_.empty()) BuildCoverage();
}

void MaximalityDirectory::BuildCoverage() {
  // covers_[k] holds every symbol that class k covers: its characters and its subclasses.
  covers_.resize(static_cast<std::size_t>(brackets_.classCount()));
  for (int k = 0; k < brackets_.classCount(); ++k) {
    const auto y = static_cast<CHAR>(velm::kFirstClass + k);
    for (int x = 1; x < velm::kFirstClass + brackets_.classCount(); ++x) {
      if (CompareCoverage(brackets_, static_cast<CHAR>(x), y) == 1) {
        covers_[static_cast<std::size_t>(k)].set(static_cast<std::size_t>(x));
      }
    }
  }
}

bool MaximalityDirectory::ContainsPrepared(const CHAR* b) const {
  const int lenB = velm::CharStrLength(b);
  if (testedLen_ == 0) return true;
  if (testedLen_ > lenB) return false;
  const CHAR* a = tested_;
  // A fixed symbol is matched by the same symbol, or in bracket mode by one its class covers;
  // never by a dot.
  auto matches = [this](CHAR want, CHAR got) {
    if (got == want) return true;
    return want >= velm::kFirstClass && flags_.bracketMode && got != velm::kDot &&
           covers_[static_cast<std::size_t>(want - velm::kFirstClass)].test(
               static_cast<std::size_t>(got));
  };
  for (int i = 0; i <= lenB - testedLen_; ++i) {
    if (b[i] == velm::kDot || !matches(a[0], b[i])) continue;
    bool all = true;
    for (int j : fixedAt_) {
      if (!matches(a[j], b[i + j])) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace velmora
