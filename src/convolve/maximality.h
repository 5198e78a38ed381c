#pragma once
// The directory of reported patterns, filed by the signature of their offsets, which answers
// whether a pattern is already covered by a reported one. Reported strings are copied once
// into append-only blocks that live to the end of the run.

#include <bitset>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "base/hash_index.h"
#include "pattern/records.h"
#include "velm/list.h"
#include "velm/pool.h"

namespace velmora {

struct BracketTable;
struct RunFlags;
struct SequenceStore;

/// A reported string as the containment test indexes it: its length and a bit for every
/// kind of symbol in it, so that most strings that cannot contain a tested one are passed
/// over without a scan.
struct ReportedString {
  const velm::CHAR* symbols;
  int length;
  std::int32_t first;  // the offset of the pattern's first occurrence
  std::uint64_t kinds;
  std::uint64_t pairs[2];  // two fixed symbols and their distance, hashed to a bit
};

/// A signature's reported strings, by their first occurrences. Most signatures file one: it
/// is kept in place, and only a second one goes to the heap.
class ReportedStrings {
 public:
  const ReportedString* begin() const { return size_ > 1 ? more_.data() : &one_; }
  const ReportedString* end() const { return begin() + size_; }
  ReportedString* begin() { return size_ > 1 ? more_.data() : &one_; }
  ReportedString* end() { return begin() + size_; }
  /// Files `r` behind the strings whose first occurrences are not after its own.
  void Insert(const ReportedString& r);

 private:
  ReportedString one_{};
  std::vector<ReportedString> more_;  // all of them, from the second on
  std::size_t size_ = 0;
};

/// An entry of the signature directory: seven numbers and the reported strings filed under
/// them. The strings live in the ReportedStringStore.
struct Signature {
  static constexpr const char* kPoolName = "velm_Classes: Signature::operator new";

  SignatureFields fields;
  ReportedStrings strings;
  int longest = 0;  // the longest of them
  // Whether the strings' kinds and pairs are worked out. Where patterns seldom cover each
  // other, most signatures are never looked up again: they are worked out at the first
  // lookup, and for every string filed after it.
  bool indexed = false;

  explicit Signature(const SignatureFields& f) : fields(f) {}
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;
  ~Signature() = default;

  bool operator==(const SignatureFields& o) const;

  static void* operator new(std::size_t) { return velm::Pool<Signature, 1024>::Acquire(); }
  static void operator delete(void* p) noexcept { velm::Pool<Signature, 1024>::Release(p); }
};

/// Append-only storage of reported symbol strings, in blocks of 1,000,000 symbols.
class ReportedStringStore {
 public:
  static constexpr std::size_t kBlock = 1000000;
  const velm::CHAR* Store(const velm::CHAR* s);

 private:
  std::vector<std::unique_ptr<velm::CHAR[]>> blocks_;
  velm::CHAR* mark_ = nullptr;
  std::size_t room_ = 0;
};

class MaximalityDirectory {
 public:
  MaximalityDirectory(const RunFlags& flags, const BracketTable& brackets,
                      const SequenceStore& store)
      : flags_(flags), brackets_(brackets), store_(store) {}
  MaximalityDirectory(const MaximalityDirectory&) = delete;
  MaximalityDirectory& operator=(const MaximalityDirectory&) = delete;
  ~MaximalityDirectory();

  /// Room for `n` signatures, so that filing them grows nothing.
  void Reserve(std::size_t n) { table_.Reserve(n); }
  /// False when a reported pattern with the same signature contains `p`.
  bool IsMaximal(Pattern& p);
  void RegisterMaximal(Pattern& p);
  /// Asks ahead for where the checks of `p` will look, when its signature is known.
  void Prefetch(const Pattern& p) const;

  /// True when `tested` lies inside `reported` at some shift, classes covering narrower symbols.
  bool IsContained(const velm::CHAR* tested, const velm::CHAR* reported);

 private:
  // The entry of the signature, or null.
  Signature* Find(const SignatureFields& f, std::uint64_t hash) const;
  // Works out the kinds and pairs of a signature's strings.
  static void Index(Signature& entry);
  static void Index(ReportedString& r);
  // The tested pattern's length and fixed positions, worked out once for all reported strings.
  void Prepare(const velm::CHAR* tested);
  bool ContainsPrepared(const velm::CHAR* reported, int lenB) const;
  // Whether the prepared tested pattern lies inside `reported` at `shift`.
  bool ContainsAt(const velm::CHAR* reported, int shift) const;
  // Whether the index rules `reported` out for the prepared tested pattern.
  bool RuledOut(const ReportedString& reported) const;
  void BuildCoverage();

  const RunFlags& flags_;
  const BracketTable& brackets_;
  const SequenceStore& store_;
  // Only the signatures of reported patterns are filed.
  HashIndex<Signature> table_;
  ReportedStringStore strings_;
  const velm::CHAR* tested_ = nullptr;
  int testedLen_ = 0;
  std::vector<int> fixedAt_;  // positions of the tested pattern's fixed symbols
  std::vector<std::bitset<velm::kSymbolCount>> covers_;  // per class, the symbols it covers
  std::vector<std::uint64_t> coverKinds_;  // per class, the kinds of symbols it covers
  std::uint64_t needAll_ = 0;              // kinds the tested pattern's characters need
  std::vector<std::uint64_t> needAny_;     // per class of the tested pattern: one of these
  std::uint64_t needPairs_[2] = {0, 0};    // pairs of the tested pattern's characters
};

}  // namespace velmora
