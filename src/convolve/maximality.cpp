#include "convolve/maximality.h"

#include <algorithm>
#include <tuple>

#include "brackets/brackets.h"
#include "run/options.h"

namespace velmora {
namespace {

using velm::CHAR;

auto Key(const SignatureFields& f) {
  return std::tie(f.gapSum, f.support, f.seqCount, f.firstSeq, f.lastSeq, f.firstGap,
                  f.lastGap);
}

}  // namespace

bool Signature::operator==(const Signature& o) const { return Key(fields) == Key(o.fields); }
bool Signature::operator<(const Signature& o) const { return Key(fields) < Key(o.fields); }

const CHAR* ReportedStringStore::Store(const CHAR* s) {
  const std::size_t need = static_cast<std::size_t>(velm::CharStrLength(s)) + 1;
  if (room_ < need) {
    // A string longer than a block gets a block of its own size.
    std::size_t size = std::max(kBlock, need);
    blocks_.emplace_back(new CHAR[size]);
    mark_ = blocks_.back().get();
    room_ = size;
  }
  CHAR* copy = velm::CharStrCopy(mark_, s);
  mark_ += need;
  room_ -= need;
  return copy;
}

Signature& MaximalityDirectory::Entry(Pattern& p) {
  Signature probe(GetSignature(p));
  return *tree_.RB_Insert(probe, velm::COPY)->item;
}

bool MaximalityDirectory::IsMaximal(Pattern& p) {
  Signature& entry = Entry(p);
  for (velm::ListNode<CHAR>* n = entry.strings.first; n != nullptr; n = n->next) {
    if (IsContained(p.symbols(), n->item)) return false;
  }
  return true;
}

void MaximalityDirectory::RegisterMaximal(Pattern& p) {
  Signature& entry = Entry(p);
  // The cast only satisfies the list's item type; stored strings are never written again.
  entry.strings.InsertFirst(
      new velm::ListNode<CHAR>(const_cast<CHAR*>(strings_.Store(p.symbols()))));
}

bool MaximalityDirectory::IsContained(const CHAR* a, const CHAR* b) {
  const int lenA = velm::CharStrLength(a);
  const int lenB = velm::CharStrLength(b);
  if (lenA > lenB || lenA == 0) return lenA == 0;
  fixedAt_.clear();
  for (int j = 0; j < lenA; ++j) {
    if (a[j] != velm::kDot) fixedAt_.push_back(j);
  }
  auto matches = [this](CHAR want, CHAR got) {
    if (got == want) return true;
    return flags_.bracketMode && got != velm::kDot && CompareCoverage(brackets_, got, want) == 1;
  };
  for (int i = 0; i <= lenB - lenA; ++i) {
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
