#pragma once
// The directory of reported patterns, filed by the signature of their offsets, which answers
// whether a pattern is already covered by a reported one. Reported strings are copied once
// into append-only blocks that live to the end of the run.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "base/hash_index.h"
#include "pattern/records.h"
#include "pattern/symbol_blocks.h"
#include "velm/list.h"
#include "velm/pool.h"

namespace velmora {

struct BracketTable;
struct RunFlags;
struct SequenceStore;

/// A filter of 512 bits: a string is ruled out for a tested pattern when the tested one needs
/// a bit the string lacks. Bits come from hashes, so a shared bit only weakens it; a long string
/// sets a few hundred.
inline constexpr int kFilterBits = 512;
using ContainmentFilter = std::array<std::uint64_t, kFilterBits / 64>;

/// A reported string: its symbols, their number, and where it first occurs.
struct ReportedString {
  const velm::CHAR* symbols;
  int length;
  std::int32_t first;  // the offset of the pattern's first occurrence
};

/// The filters of a signature's strings: one by one while they are few, else sideways: a row
/// per filter bit, a bit per string, so that one word rules out 64 strings, and the rows of
/// the bits a test needs are read in runs. Row r holds words r * rowWords on.
struct SignatureFilters {
  std::vector<ContainmentFilter> filters;
  std::vector<std::uint64_t> rows;
  std::size_t rowWords = 0;
};

/// A signature's reported strings, in the order filed. Most signatures file one: it is kept
/// in place, and only a second one goes to the heap.
class ReportedStrings {
 public:
  std::size_t size() const { return size_; }
  const ReportedString& operator[](std::size_t i) const { return begin()[i]; }
  const ReportedString* begin() const { return size_ > 1 ? more_.data() : &one_; }
  const ReportedString* end() const { return begin() + size_; }
  ReportedString* begin() { return size_ > 1 ? more_.data() : &one_; }
  ReportedString* end() { return begin() + size_; }
  void Add(const ReportedString& r);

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
  // The strings' filters, once worked out. Where patterns seldom cover each other, most
  // signatures are never looked up again: the filters are worked out at the first lookup, and
  // for every string filed after it.
  std::unique_ptr<SignatureFilters> index;

  explicit Signature(const SignatureFields& f) : fields(f) {}
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;
  ~Signature() = default;

  bool operator==(const SignatureFields& o) const;

  using Pool = velm::Pool<Signature, 1024>;
  static void* operator new(std::size_t) { return Pool::Acquire(); }
  static void operator delete(void* p) noexcept { Pool::Release(p); }
};

/// Append-only storage of reported symbol strings, in blocks of 1,000,000 symbols.
class ReportedStringStore {
 public:
  const velm::CHAR* Store(const velm::CHAR* s, int length) { return blocks_.Store(s, length); }
  void AddBlocks(std::vector<MemoryBlock>& out) const { blocks_.AddBlocks(out); }

 private:
  SymbolBlocks blocks_{"ReportedStringStore::Store()"};
};

class MaximalityDirectory {
 public:
  MaximalityDirectory(const RunFlags& flags, const BracketTable& brackets,
                      const SequenceStore& store)
      : flags_(flags), brackets_(brackets), store_(store) {}
  MaximalityDirectory(const MaximalityDirectory&) = delete;
  MaximalityDirectory& operator=(const MaximalityDirectory&) = delete;
  ~MaximalityDirectory();

  /// Room for `n` signatures, so that filing them grows nothing; the table is cleared on
  /// `threads`.
  void Reserve(std::size_t n, int threads) { table_.Reserve(n, threads); }
  /// False when a reported pattern with the same signature contains `p`.
  bool IsMaximal(Pattern& p);
  void RegisterMaximal(Pattern& p);
  /// Asks ahead for where the checks of a pattern whose signature hashes to `hash` will look.
  void Prefetch(std::uint64_t hash) const { table_.Prefetch(hash); }
  /// Adds the directory's largest blocks, its table and strings, to `out`.
  void AddBlocks(std::vector<MemoryBlock>& out) const {
    out.push_back(table_.Block());
    strings_.AddBlocks(out);
  }

 private:
  // The entry of the signature, or null.
  Signature* Find(const SignatureFields& f, std::uint64_t hash) const;
  // Works out the filters of a signature's strings.
  void Index(Signature& entry);
  ContainmentFilter Filter(const ReportedString& r);
  // Files the filter of string `i`, the last of its signature.
  static void File(SignatureFilters& index, std::size_t i, const ContainmentFilter& filter);
  // From this many strings on, a signature's filters are kept sideways.
  static constexpr std::size_t kSidewaysFrom = 64;
  // Makes the rows `words` long, keeping what they hold.
  static void Widen(SignatureFilters& index, std::size_t words);
  // Sets the bits of string `i`'s filter in the rows, which have room for it.
  static void Turn(SignatureFilters& index, std::size_t i, const ContainmentFilter& filter);
  // Whether filters and needs place symbols where a pattern first occurs: then a string that
  // contains a tested pattern has its symbols at the same places in the sequences, whatever
  // the shift between the two. Else they hold its kinds of symbols, and pairs of characters.
  bool Placed(std::int32_t first) const;
  // The tested pattern's length, fixed positions and needs, worked out once for all strings.
  void Prepare(const velm::CHAR* tested, std::int32_t first);
  // Whether the prepared tested pattern lies inside `r`: at the shift between their first
  // occurrences when the needs are placed, else at any.
  bool Contains(const ReportedString& r, std::int32_t first) const;
  bool ContainsPrepared(const velm::CHAR* reported, int lenB) const;
  // Whether the prepared tested pattern lies inside `reported` at `shift`.
  bool ContainsAt(const velm::CHAR* reported, int shift) const;
  // Whether the tested pattern needs a bit that `filter` lacks.
  bool Lacks(const ContainmentFilter& filter) const {
    std::uint64_t lacking = 0;
    for (std::size_t w = 0; w < filter.size(); ++w) lacking |= need_[w] & ~filter[w];
    return lacking != 0;
  }
  // Calls `add` with a symbol and every class that covers it: what it can stand for.
  template <typename F>
  void ForEachCover(velm::CHAR c, F add);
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
  // Per symbol, the classes that cover it: from coveredBy_[coverStart_[x]] on.
  std::vector<velm::CHAR> coveredBy_;
  std::vector<std::size_t> coverStart_;
  bool placedNeed_ = false;  // whether the needs are placed
  bool filtered_ = false;    // whether the needs and the filters are of one kind
  ContainmentFilter need_{};
  std::vector<int> needBits_;  // the bits set in need_, some maybe twice
};

}  // namespace velmora
