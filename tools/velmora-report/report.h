#pragma once
// velmora-report's model: the inputs as read (sequences, patterns with their sites, the run's
// parameters), the significance of each pattern, the families, and the syntaxes a pattern is
// written in. Readers return errors as values; only main() ends the process.

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vreport {

/// A user-facing failure: "FILE:LINE: message", or "FILE: message" when line is 0.
struct Error {
  std::string file;
  std::int64_t line = 0;
  std::string message;
  std::string Text() const;
};

struct InputInfo {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

struct Sequences {
  std::vector<std::string> ids;
  std::vector<std::string> texts;
  InputInfo info;
  std::size_t size() const { return texts.size(); }
};

/// A class as velmora writes it between brackets, and its members.
struct ClassDef {
  std::string text;
  std::bitset<256> members;
};
/// The number of the one ClassDef of `text`, made on first use and kept for the program's life
/// (patterns are many and long, their classes few); -1 past 65,536 classes. Safe from several
/// threads, as is ClassNumbered.
std::int32_t InternClass(std::string_view text);
const ClassDef& ClassNumbered(std::uint16_t number);

/// One position of a pattern: the dot, a character, or a class. Four bytes: a results file
/// holds millions of them.
struct Element {
  enum Kind : std::uint8_t { kDot, kChar, kClass } kind = kDot;
  unsigned char c = 0;
  std::uint16_t klass = 0;  // for kClass, InternClass's number
  const ClassDef& Class() const { return ClassNumbered(klass); }
};

struct Site {
  std::int32_t seq;
  std::int32_t start;  // 0-based
};

struct Pattern {
  std::string text;  // as velmora wrote it
  std::vector<Element> elements;
  std::int64_t support = 0;   // occurrences, velmora's first column
  std::int64_t seqCount = 0;  // sequences, its second column
  std::int64_t line = 0;      // in the results file
  std::size_t firstSite = 0;  // into Results::sites
  std::size_t siteCount = 0;
  int fixed = 0;
  int extent() const { return static_cast<int>(elements.size()); }

  // Filled by Score and Rank.
  double expected = 0;
  double log10P = 0;
  double log10E = 0;
  int rank = 0;
  int family = 0;
};

/// The run's options as velmora echoed them: a number, a name, or a flag per letter.
struct Parameters {
  bool known = false;  // a --log was read
  std::map<char, std::optional<std::int64_t>> numbers;
  std::map<char, std::optional<std::string>> names;
  std::map<char, bool> flags;
  bool Flag(char letter) const {
    auto it = flags.find(letter);
    return it != flags.end() && it->second;
  }
};

struct Results {
  std::vector<Pattern> patterns;
  std::vector<Site> sites;
  std::vector<std::string> classes;  // distinct class texts, first seen first
  InputInfo info;
  bool anyMatched = false;  // some pattern had no -p pairs, its sites were found by matching
};

/// Reads a file whole through `sink(bytes, n)` in blocks, hashing it; false with errno set on
/// an open or read failure.
bool HashFile(const std::string& name, InputInfo& info);

std::optional<Error> ReadSequences(const std::string& name, Sequences& out);
std::optional<Error> ReadLog(const std::string& name, Parameters& out, InputInfo& info);
/// Streams the results file: each line parsed in place, sites checked against `seqs`.
std::optional<Error> ReadResults(const std::string& name, const Sequences& seqs,
                                 const Parameters& params, Results& out);

/// Whether `c` may stand under a fixed position: velmora's rule (never the 0 byte; with -u
/// only A-Z).
inline bool TakesPart(unsigned char c, bool upperOnly) {
  return c != 0 && (!upperOnly || (c >= 'A' && c <= 'Z'));
}
bool MatchesAt(const Pattern& p, const std::string& text, std::size_t start, bool upperOnly);
/// MatchesAt of one pattern, many times: each position's characters as a set.
class Matcher {
 public:
  void Set(const Pattern& p, bool upperOnly);
  bool At(const std::string& text, std::size_t start) const {
    if (start + masks_.size() > text.size()) return false;
    for (std::size_t i = 0; i < masks_.size(); ++i) {
      if (!masks_[i][static_cast<unsigned char>(text[start + i])]) return false;
    }
    return true;
  }

 private:
  std::vector<std::bitset<256>> masks_;
};
/// Every start where `p` matches, in sequence order.
void FindSites(const Pattern& p, const Sequences& seqs, bool upperOnly, std::vector<Site>& out);
/// Parses velmora's spelling of a pattern; false when it is not one.
bool ParsePattern(std::string_view text, std::vector<Element>& out);

// Syntaxes. With -u a class member outside A-Z can never match and is left out.
std::string ToRegex(const Pattern& p, bool upperOnly);
/// PROSITE form; empty when an element is not an upper-case letter (PROSITE has no spelling
/// for it).
std::string ToProsite(const Pattern& p, bool upperOnly);
/// Back from PROSITE (the subset ToProsite writes) to a POSIX ERE; empty when it does not
/// parse.
std::string PrositeToRegex(const std::string& prosite);

/// Threads for the parallel parts: the cores this process may run on (a cluster job's, not
/// the machine's), at most 16.
unsigned Workers();

/// Runs job(0) ... job(n - 1) at the same time, job(0) on the calling thread and the others on
/// threads kept for the next call (starting a dozen threads costs about a millisecond). Jobs
/// for which no thread can be had run on the calling thread after job(0).
void RunOnThreads(unsigned n, const std::function<void(unsigned)>& job);

/// How many of `n` jobs RunOnThreads can run at the same time (starting threads for them).
unsigned ThreadsAtHand(unsigned n);

/// Runs `work(begin, end, worker)` over [0, n) in blocks of `block` on up to `workers` threads.
template <typename Work>
void ParallelBlocks(std::size_t n, std::size_t block, unsigned workers, Work&& work) {
  std::atomic<std::size_t> next{0};
  const std::size_t blocks = (n + block - 1) / block;
  const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(blocks, 1, workers));
  RunOnThreads(threads, [&](unsigned w) {
    for (std::size_t b; (b = next.fetch_add(block)) < n;) work(b, std::min(n, b + block), w);
  });
}

struct Background {
  std::array<double, 256> freq{};
  int alphabetSize = 0;  // characters that occur
  std::int64_t residues = 0;
  bool dna = false;
};
Background ComputeBackground(const Sequences& seqs, bool upperOnly);

/// Sequences that share a probability: `count` of them contain the pattern with probability q.
struct QGroup {
  double q;
  std::int64_t count;
};
/// log(P(X >= k)) for X the number of successes of independent Bernoulli trials, exactly (a
/// dynamic programme over the count of successes) while the programme's cells, about
/// k * (N - k), stay within `cellBudget`; past it, the saddle-point approximation.
inline constexpr double kExactCellBudget = 4e8;
double LogPoissonBinomialTail(const std::vector<QGroup>& groups, std::int64_t k,
                              double cellBudget = kExactCellBudget);
/// log(P(X >= k)) for X ~ Poisson(mean).
double LogPoissonTail(double mean, std::int64_t k);

/// Expected support, p-value and E-value of every pattern.
void Score(Results& results, const Sequences& seqs, const Background& bg, bool bySequences,
           bool upperOnly);
/// Ranks by E-value (ties: higher support first, then file order) and groups families;
/// returns the number of families. Afterwards patterns are in rank order.
int RankAndGroup(Results& results, bool bySequences);

}  // namespace vreport
