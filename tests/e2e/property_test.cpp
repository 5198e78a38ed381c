// Runs the real program on small random inputs and checks its results against a brute-force
// enumeration written here, independently of the program's own algorithms.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Line {
  int support = 0;
  int seqCount = 0;
  std::string pattern;
  std::vector<std::pair<int, int>> offsets;  // sequence, position
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  os << l.support << ' ' << l.seqCount << ' ' << l.pattern;
  for (auto [s, p] : l.offsets) os << " (" << s << ',' << p << ')';
  return os;
}

struct RunResult {
  int status = -1;
  std::vector<Line> lines;
};

class Workdir {
 public:
  Workdir() {
    std::string tmpl = (fs::temp_directory_path() / "velmora-prop-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  ~Workdir() { fs::remove_all(dir_); }
  fs::path operator/(const std::string& name) const { return fs::path(dir_) / name; }
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
};

// Runs the program with -p (and with -b when `brackets` holds classes) and parses the pattern
// lines of the results file.
RunResult RunVelmora(const std::vector<std::string>& seqs, std::string options,
                     const std::string& brackets = "") {
  Workdir dir;
  std::ofstream in(dir / "in.seq");
  for (std::size_t i = 0; i < seqs.size(); ++i) in << "s" << i << " x " << seqs[i] << "\n";
  in.close();
  if (!brackets.empty()) {
    std::ofstream(dir / "classes.txt") << brackets;
    options += " -b" + (dir / "classes.txt").string();
  }
  std::string cmd = std::string(VELMORA_BINARY) + " " + options + " -p -i" +
                    (dir / "in.seq").string() + " -o" + (dir / "out.txt").string() +
                    " > /dev/null 2>&1";
  RunResult run;
  run.status = WEXITSTATUS(std::system(cmd.c_str()));
  std::ifstream out(dir / "out.txt");
  std::string text;
  for (int header = 0; header < 5 && std::getline(out, text); ++header) {
  }
  while (std::getline(out, text)) {
    std::istringstream words(text);
    Line l;
    words >> l.support >> l.seqCount >> l.pattern;
    int s, p;
    while (words >> s >> p) l.offsets.emplace_back(s, p);
    run.lines.push_back(l);
  }
  return run;
}

int SeqCount(const std::vector<std::pair<int, int>>& at) {
  std::set<int> s;
  for (auto [seq, pos] : at) s.insert(seq);
  return static_cast<int>(s.size());
}

// Greedy removal of overlapping occurrences, as a stack: an occurrence that starts less than
// `extent` after the last kept one of its sequence takes that one with it.
std::vector<std::pair<int, int>> WithoutOverlaps(const std::vector<std::pair<int, int>>& at,
                                                 int extent) {
  std::vector<std::pair<int, int>> kept;
  for (auto o : at) {
    if (!kept.empty() && kept.back().first == o.first && o.second - kept.back().second < extent) {
      kept.pop_back();
    } else {
      kept.push_back(o);
    }
  }
  return kept;
}

struct SampleSetup {
  int l = 1, w = 1, k = 1;
  bool bySequences = false, upperOnly = false, removeOverlaps = false;
};

// All elementary patterns in the order the scan emits them: by seed, then by the
// (position, symbol) of each further fixed symbol.
std::vector<Line> BruteForceSamples(const std::vector<std::string>& seqs, const SampleSetup& s) {
  std::set<char> alphabet;
  for (const auto& q : seqs) {
    for (char c : q) {
      if (!s.upperOnly || (c >= 'A' && c <= 'Z')) alphabet.insert(c);
    }
  }
  using Key = std::vector<int>;
  std::map<Key, Line> found;
  std::vector<std::pair<int, char>> fixed;
  auto figure = [&](const std::vector<std::pair<int, int>>& at) {
    return s.bySequences ? SeqCount(at) : static_cast<int>(at.size());
  };
  auto frequent = [&](const std::vector<std::pair<int, int>>& at) {
    return !at.empty() && figure(at) >= s.k;
  };
  auto consider = [&](std::vector<std::pair<int, int>> at) {
    int extent = fixed.back().first + 1;
    std::string p(static_cast<std::size_t>(extent), '.');
    Key key;
    for (auto [pos, c] : fixed) {
      p[static_cast<std::size_t>(pos)] = c;
      if (pos > 0) key.push_back(pos);
      key.push_back(static_cast<unsigned char>(c));
    }
    if (s.removeOverlaps) {
      at = WithoutOverlaps(at, extent);
      if (figure(at) < s.k) return;
    }
    found[key] = Line{static_cast<int>(at.size()), SeqCount(at), p, at};
  };
  // Depth-first over positions and symbols, carrying the occurrences that still match; a
  // pattern needs exactly l fixed symbols, and a part that is already too rare is not grown.
  auto grow = [&](auto&& self, int next, const std::vector<std::pair<int, int>>& at) -> void {
    if (!frequent(at)) return;
    if (static_cast<int>(fixed.size()) == s.l) {
      consider(at);
      return;
    }
    for (int pos = next; pos < s.w; ++pos) {
      for (char c : alphabet) {
        std::vector<std::pair<int, int>> sub;
        for (auto [q, o] : at) {
          const std::string& seq = seqs[static_cast<std::size_t>(q)];
          if (o + pos < static_cast<int>(seq.size()) &&
              seq[static_cast<std::size_t>(o + pos)] == c) {
            sub.emplace_back(q, o);
          }
        }
        fixed.emplace_back(pos, c);
        self(self, pos + 1, sub);
        fixed.pop_back();
      }
    }
  };
  for (char c : alphabet) {
    fixed.assign(1, {0, c});
    std::vector<std::pair<int, int>> at;  // not Occurrences: '[' is a character here
    for (std::size_t q = 0; q < seqs.size(); ++q) {
      for (std::size_t o = 0; o < seqs[q].size(); ++o) {
        if (seqs[q][o] == c) at.emplace_back(static_cast<int>(q), static_cast<int>(o));
      }
    }
    grow(grow, 1, at);
  }
  // std::map orders keys as the scan does: seed, then position before symbol at each level.
  std::vector<Line> lines;
  for (auto& [key, line] : found) lines.push_back(line);
  return lines;
}

// The oracle of a full run. A pattern can only be reported when it is a chain of elementary
// patterns glued on c fixed symbols: its fixed symbols split into blocks of l, each next block
// starting l - c fixed symbols further on (with c 0, whose suffix key the program takes as
// empty: right behind the last one), each block within w positions. Among those with enough
// support, a pattern is maximal unless another one with the same signature contains it. Symbols: 0
// a dot, 1-255 a character, 256 + k class k.
struct FullSetup {
  int l = 2, w = 2, c = 1, k = 2, q = -1, n = 0;
  bool bySequences = false;
  std::vector<std::string> classes;
};

using Symbols = std::vector<int>;
using Signature = std::tuple<int, int, int, int, int, int, int>;

struct Candidate {
  Symbols symbols;
  int fixed = 0;
  std::vector<std::pair<int, int>> at;
};

class Oracle {
 public:
  Oracle(const std::vector<std::string>& seqs, const FullSetup& s) : seqs_(seqs), s_(s) {
    for (const auto& q : seqs) {
      starts_.push_back(total_);
      total_ += static_cast<int>(q.size());
    }
    Mine();
  }

  // MaxSupport after the clamp to the largest elementary support.
  int MaxSupport() const {
    int largest = 0;
    for (const auto& [sym, cand] : universe_) {
      if (cand.fixed == s_.l) largest = std::max(largest, Figure(cand.at));
    }
    return s_.q < 0 ? largest : std::min(s_.q, largest);
  }

  // The maximal elementary patterns: within MaxSupport, and contained in no other pattern
  // with the same signature.
  std::vector<const Candidate*> MaximalSamples() const {
    std::map<Signature, std::vector<const Candidate*>> bySignature;
    for (const auto& [sym, cand] : universe_) bySignature[SignatureOf(cand.at)].push_back(&cand);
    std::vector<const Candidate*> maximal;
    const int maxSupport = MaxSupport();
    for (const auto& [sym, tested] : universe_) {
      if (tested.fixed != s_.l || Figure(tested.at) > maxSupport) continue;
      bool covered = false;
      for (const Candidate* other : bySignature[SignatureOf(tested.at)]) {
        covered = covered || (other != &tested && Contains(other->symbols, tested.symbols));
      }
      if (!covered) maximal.push_back(&tested);
    }
    return maximal;
  }

  std::string Text(const Symbols& symbols) const {
    std::string t;
    for (int x : symbols) {
      if (x == 0) {
        t += '.';
      } else if (x < 256) {
        t += static_cast<char>(x);
      } else {
        t += "[" + s_.classes[static_cast<std::size_t>(x - 256)] + "]";
      }
    }
    return t;
  }

  std::string LineText(const Candidate& cand) const {
    std::string t = std::to_string(cand.at.size()) + " " + std::to_string(SeqCount(cand.at)) + " " +
                    Text(cand.symbols);
    for (auto [seq, pos] : cand.at) t += " " + std::to_string(seq) + " " + std::to_string(pos);
    return t;
  }

  // The elementary patterns in the order they become stack bottoms: scan order (by seed, then
  // position and symbol of each further fixed symbol), then a stable prefix-wise sort by shape.
  std::vector<Symbols> SampleOrder() const {
    std::vector<std::pair<std::vector<int>, Symbols>> scan;
    for (const auto& [sym, cand] : universe_) {
      if (cand.fixed != s_.l) continue;
      std::vector<int> key;
      for (std::size_t i = 0; i < sym.size(); ++i) {
        if (sym[i] == 0) continue;
        if (i > 0) key.push_back(static_cast<int>(i));
        key.push_back(sym[i]);
      }
      scan.emplace_back(key, sym);
    }
    std::sort(scan.begin(), scan.end());
    std::vector<Symbols> order;
    for (auto& [key, sym] : scan) order.push_back(sym);
    std::stable_sort(order.begin(), order.end(),
                     [](const Symbols& a, const Symbols& b) { return PrefixWise(a, b) < 0; });
    return order;
  }

  // The elementary patterns a chain is glued from.
  std::vector<Symbols> Blocks(const Symbols& symbols) const {
    std::vector<int> at;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i] != 0) at.push_back(static_cast<int>(i));
    }
    std::vector<Symbols> blocks;
    for (std::size_t b = 0; b + static_cast<std::size_t>(s_.l) <= at.size(); b += Step()) {
      blocks.emplace_back(symbols.begin() + at[b], symbols.begin() + at[b + s_.l - 1] + 1);
    }
    return blocks;
  }

  const std::map<Symbols, Candidate>& Universe() const { return universe_; }

  std::size_t Step() const { return static_cast<std::size_t>(s_.c == 0 ? s_.l : s_.l - s_.c); }

  int Figure(const std::vector<std::pair<int, int>>& at) const {
    return s_.bySequences ? SeqCount(at) : static_cast<int>(at.size());
  }

  bool Matches(int symbol, char ch) const {
    if (symbol < 256) return symbol == static_cast<unsigned char>(ch);
    return s_.classes[static_cast<std::size_t>(symbol - 256)].find(ch) != std::string::npos;
  }

  // b is covered by a: a character of the class a, or a class inside the class a.
  bool Covered(int b, int a) const {
    if (a < 256) return false;
    const std::string& wide = s_.classes[static_cast<std::size_t>(a - 256)];
    if (b < 256) return wide.find(static_cast<char>(b)) != std::string::npos;
    for (char ch : s_.classes[static_cast<std::size_t>(b - 256)]) {
      if (wide.find(ch) == std::string::npos) return false;
    }
    return true;
  }

  // Some shift of `wide` is at least as specific as `narrow` at each of its fixed symbols.
  bool Contains(const Symbols& wide, const Symbols& narrow) const {
    for (std::size_t i = 0; i + narrow.size() <= wide.size(); ++i) {
      bool all = true;
      for (std::size_t j = 0; j < narrow.size() && all; ++j) {
        int a = narrow[j], b = wide[i + j];
        all = a == 0 || (b != 0 && (a == b || Covered(b, a)));
      }
      if (all) return true;
    }
    return false;
  }

  // Distances are in the concatenation of all sequences; one occurrence has distances 0, the
  // program's choice where two offsets are missing.
  Signature SignatureOf(const std::vector<std::pair<int, int>>& at) const {
    std::vector<int> o;
    for (auto [seq, pos] : at) o.push_back(starts_[static_cast<std::size_t>(seq)] + pos);
    const std::size_t n = o.size();
    int firstGap = n > 1 ? o[1] - o[0] : 0;
    int lastGap = n > 1 ? o[n - 1] - o[n - 2] : 0;
    return {o.back() - o.front(), at.front().first, at.back().first, firstGap, lastGap,
            static_cast<int>(n),  SeqCount(at)};
  }

 private:
  static int PrefixWise(const Symbols& a, const Symbols& b) {
    int tie = 0;
    std::size_t i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (b[i] == 0) return -1;
      if (a[i] == 0) return 1;
      if (tie == 0 && a[i] < 256 && b[i] >= 256) tie = -1;
      if (tie == 0 && a[i] >= 256 && b[i] < 256) tie = 1;
    }
    if (i < a.size()) return 1;
    if (i < b.size()) return -1;
    return tie;
  }

  // Every pattern of the chain shape that occurs often enough, grown one fixed symbol at a
  // time over its occurrences.
  void Mine() {
    const int k = std::max(s_.k, 1);
    std::map<int, std::vector<std::pair<int, int>>> seeds;
    for (std::size_t q = 0; q < seqs_.size(); ++q) {
      for (std::size_t o = 0; o < seqs_[q].size(); ++o) {
        for (int symbol : SymbolsOf(seqs_[q][o], 0)) {
          seeds[symbol].emplace_back(static_cast<int>(q), static_cast<int>(o));
        }
      }
    }
    for (auto& [symbol, at] : seeds) {
      if (Figure(at) >= k) Grow({symbol}, {0}, at, symbol >= 256);
    }
  }

  std::vector<int> SymbolsOf(char ch, int classesUsed) const {
    std::vector<int> out{static_cast<unsigned char>(ch)};
    if (classesUsed < s_.n) {
      for (std::size_t x = 0; x < s_.classes.size(); ++x) {
        if (Matches(256 + static_cast<int>(x), ch)) out.push_back(256 + static_cast<int>(x));
      }
    }
    return out;
  }

  void Grow(const Symbols& symbols, const std::vector<int>& fixedAt,
            const std::vector<std::pair<int, int>>& at, int classesUsed) {
    const int m = static_cast<int>(fixedAt.size());
    if (m >= s_.l && (m - s_.l) % static_cast<int>(Step()) == 0) {
      universe_[symbols] = Candidate{symbols, m, at};
    }
    const int last = fixedAt.back();
    int farthest = s_.l >= 2 ? last + s_.w - 1 : last + 1;
    if (s_.c == 0 && m % s_.l == 0) farthest = last + 1;  // a new block starts right behind
    for (int f = last + 1; f <= farthest; ++f) {
      // A block that ends here must fit the window.
      if (s_.l >= 2 && m >= s_.l - 1 && (m - s_.l + 1) % static_cast<int>(Step()) == 0 &&
          f - fixedAt[static_cast<std::size_t>(m - s_.l + 1)] + 1 > s_.w) {
        continue;
      }
      std::map<int, std::vector<std::pair<int, int>>> next;
      for (auto [q, o] : at) {
        const std::string& seq = seqs_[static_cast<std::size_t>(q)];
        if (o + f >= static_cast<int>(seq.size())) continue;
        for (int symbol : SymbolsOf(seq[static_cast<std::size_t>(o + f)], classesUsed)) {
          next[symbol].emplace_back(q, o);
        }
      }
      for (auto& [symbol, sub] : next) {
        if (Figure(sub) < std::max(s_.k, 1)) continue;
        Symbols grown = symbols;
        grown.resize(static_cast<std::size_t>(f), 0);
        grown.push_back(symbol);
        std::vector<int> fixedNext = fixedAt;
        fixedNext.push_back(f);
        Grow(grown, fixedNext, sub, classesUsed + (symbol >= 256));
      }
    }
  }

  const std::vector<std::string>& seqs_;
  const FullSetup& s_;
  std::vector<int> starts_;
  int total_ = 0;
  std::map<Symbols, Candidate> universe_;
};

// The expansion loop replayed over the oracle's patterns, as the convolution phase tells it:
// elementary patterns become stack bottoms in prefix-wise order unless a reported pattern
// covers them; the top is glued on its left to the patterns whose suffix key is its prefix key
// (in suffix-wise order), then on its right to those whose prefix key is its suffix key (in
// prefix-wise order); a gluing that keeps every occurrence kicks the top out; a gluing that no
// report covers is pushed and grown first; a popped pattern within MaxSupport is reported. This
// gives the exact lines in their order.
std::vector<std::string> ReplayExpansion(const Oracle& oracle, const FullSetup& s) {
  struct Grown {
    Symbols symbols;
    std::vector<std::pair<int, int>> at;
    int phase = 0;      // 0 while glued on the left, 1 on the right
    int resumeAt = -1;  // the candidate last tried in this phase
    int sample = -1;    // the elementary pattern's place in the stack-bottom order
  };
  auto key = [&](const Symbols& sym, bool prefix) {
    int fixed = 0;
    if (prefix) {
      std::size_t i = 0;
      for (; i < sym.size() && fixed < s.c; ++i) fixed += sym[i] != 0;
      return Symbols(sym.begin(), sym.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::size_t i = sym.size();
    while (i > 0 && fixed < s.c) fixed += sym[--i] != 0;
    return Symbols(sym.begin() + static_cast<std::ptrdiff_t>(i), sym.end());
  };
  auto brackets = [&](const Symbols& sym, bool prefixOnly) {
    int fixed = 0, count = 0;
    for (int x : sym) {
      if (x == 0) continue;
      if (x >= 256 && (!prefixOnly || fixed < s.c)) ++count;
      ++fixed;
    }
    return count;
  };
  // Aligned at the last symbols; on the shorter's end a fixed symbol of the longer goes first.
  auto suffixWise = [](const Symbols& a, const Symbols& b) {
    int tie = 0;
    auto i = static_cast<std::ptrdiff_t>(a.size()) - 1,
         j = static_cast<std::ptrdiff_t>(b.size()) - 1;
    for (; i >= 0 && j >= 0; --i, --j) {
      const int x = a[static_cast<std::size_t>(i)], y = b[static_cast<std::size_t>(j)];
      if (x == y) continue;
      if (y == 0) return -1;
      if (x == 0) return 1;
      if (tie == 0 && x < 256 && y >= 256) tie = -1;
      if (tie == 0 && x >= 256 && y < 256) tie = 1;
    }
    if (i < 0 && j >= 0) return b[static_cast<std::size_t>(j)] != 0 ? 1 : -1;
    if (j < 0 && i >= 0) return a[static_cast<std::size_t>(i)] != 0 ? -1 : 1;
    return tie;
  };

  const std::vector<Symbols> order = oracle.SampleOrder();
  std::vector<bool> filed(order.size(), true);
  std::map<Symbols, std::vector<int>> byPrefix, bySuffix;
  for (std::size_t i = 0; i < order.size(); ++i)
    byPrefix[key(order[i], true)].push_back(static_cast<int>(i));
  std::vector<int> suffixOrder(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) suffixOrder[i] = static_cast<int>(i);
  std::stable_sort(suffixOrder.begin(), suffixOrder.end(), [&](int a, int b) {
    return suffixWise(order[static_cast<std::size_t>(a)], order[static_cast<std::size_t>(b)]) < 0;
  });
  for (int i : suffixOrder) bySuffix[key(order[static_cast<std::size_t>(i)], false)].push_back(i);

  std::map<Signature, std::vector<Symbols>> reported;
  auto maximal = [&](const Symbols& sym, const std::vector<std::pair<int, int>>& at) {
    for (const Symbols& r : reported[oracle.SignatureOf(at)]) {
      if (oracle.Contains(r, sym)) return false;
    }
    return true;
  };
  // Left glued to right on a key of keyLen symbols: the left occurrences that continue into a
  // right one; false when the classes or the support do not allow it.
  auto glue = [&](const Grown& left, const Grown& right, std::size_t keyLen, Grown& out) {
    if (!s.classes.empty() && brackets(left.symbols, false) + brackets(right.symbols, false) -
                                      brackets(right.symbols, true) >
                                  s.n) {
      return false;
    }
    const int delta = static_cast<int>(left.symbols.size() - keyLen);
    const std::set<std::pair<int, int>> rights(right.at.begin(), right.at.end());
    out.at.clear();
    for (auto [q, o] : left.at) {
      if (rights.count({q, o + delta})) out.at.emplace_back(q, o);
    }
    if (out.at.empty() || oracle.Figure(out.at) < s.k) return false;
    out.symbols = left.symbols;
    out.symbols.insert(out.symbols.end(),
                       right.symbols.begin() + static_cast<std::ptrdiff_t>(keyLen),
                       right.symbols.end());
    return true;
  };
  auto sample = [&](int i) {
    const Symbols& sym = order[static_cast<std::size_t>(i)];
    return Grown{sym, oracle.Universe().at(sym).at, 0, -1, i};
  };

  const int maxSupport = oracle.MaxSupport();
  std::vector<Grown> stack;
  std::size_t nextSample = 0;
  std::vector<std::string> lines;
  for (;;) {
    while (stack.empty() && nextSample < order.size()) {
      Grown bottom = sample(static_cast<int>(nextSample++));
      if (maximal(bottom.symbols, bottom.at)) {
        stack.push_back(bottom);
      } else {
        filed[static_cast<std::size_t>(bottom.sample)] = false;
      }
    }
    if (stack.empty()) break;
    const bool leftPhase = stack.back().phase == 0;
    const Symbols k = key(stack.back().symbols, leftPhase);
    const auto& dir = leftPhase ? bySuffix : byPrefix;
    auto entry = dir.find(k);
    bool moved = false;  // pushed or kicked out: the top changed
    if (entry != dir.end()) {
      for (int idx = stack.back().resumeAt + 1; idx < static_cast<int>(entry->second.size());
           ++idx) {
        const int c = entry->second[static_cast<std::size_t>(idx)];
        if (!filed[static_cast<std::size_t>(c)]) continue;
        Grown cand = sample(c), r;
        Grown& p = stack.back();
        if (!(leftPhase ? glue(cand, p, k.size(), r) : glue(p, cand, k.size(), r))) {
          p.resumeAt = idx;
          continue;
        }
        const bool kicked = r.at.size() == p.at.size();
        if (kicked) {
          stack.pop_back();  // a kicked-out elementary pattern stays filed
        } else {
          p.resumeAt = idx;
        }
        if (maximal(r.symbols, r.at)) {
          r.phase = leftPhase ? 0 : 1;
          stack.push_back(r);
          moved = true;
          break;
        }
        if (kicked) {
          moved = true;
          break;
        }
      }
    }
    if (moved) continue;
    if (leftPhase) {
      stack.back().phase = 1;
      stack.back().resumeAt = -1;
      continue;
    }
    Grown done = stack.back();
    stack.pop_back();
    if (done.sample >= 0) filed[static_cast<std::size_t>(done.sample)] = false;
    if (oracle.Figure(done.at) <= maxSupport) {
      reported[oracle.SignatureOf(done.at)].push_back(done.symbols);
      lines.push_back(oracle.LineText(Candidate{done.symbols, 0, done.at}));
    }
  }
  return lines;
}

std::vector<std::string> RandomSequences(std::mt19937& rng, const std::string& alphabet, int most,
                                         int longest) {
  std::uniform_int_distribution<int> count(1, most), length(1, longest),
      pick(0, static_cast<int>(alphabet.size()) - 1);
  std::vector<std::string> seqs(static_cast<std::size_t>(count(rng)));
  for (auto& q : seqs) {
    q.resize(static_cast<std::size_t>(length(rng)));
    for (char& c : q) c = alphabet[static_cast<std::size_t>(pick(rng))];
  }
  return seqs;
}

std::string Describe(const std::vector<std::string>& seqs, const std::string& options) {
  std::string d = options + " on";
  for (const auto& q : seqs) d += " " + q;
  return d;
}

std::string Text(const Line& l) {
  std::string t = std::to_string(l.support) + " " + std::to_string(l.seqCount) + " " + l.pattern;
  for (auto [seq, pos] : l.offsets) t += " " + std::to_string(seq) + " " + std::to_string(pos);
  return t;
}

// Runs a full run and holds it against the oracle: the lines must be exactly those of the
// replayed expansion, in its order. Apart from the replay, what follows from the patterns
// alone is checked too, so that a fault shared by the replay and the program still shows:
// - every line is a chain with enough support, within MaxSupport, with its true occurrences;
// - no line is contained in an earlier one with the same signature (classes covering
//   characters and narrower classes); a pattern is only dropped for one reported before it;
// - every maximal elementary pattern is reported: nothing can cover it or kick it out. (A
//   maximal chain may never be glued: an elementary pattern dropped as covered leaves the
//   directories, and no later chain can use it.)
// - elementary patterns are reported in the order they become stack bottoms, and a chain
//   before each elementary pattern it is glued from (a popped bottom leaves the directories).
void CheckFullRun(const std::vector<std::string>& seqs, const FullSetup& s) {
  std::string options = "-l" + std::to_string(s.l) + " -w" + std::to_string(s.w) + " -c" +
                        std::to_string(s.c) + " -k" + std::to_string(s.k) +
                        (s.q >= 0 ? " -q" + std::to_string(s.q) : "") +
                        (s.bySequences ? " -v" : "");
  std::string brackets;
  if (!s.classes.empty()) {
    options += " -n" + std::to_string(s.n);
    for (const std::string& c : s.classes) brackets += c + "\n";
  }
  std::string classes = brackets;
  std::replace(classes.begin(), classes.end(), '\n', ' ');
  SCOPED_TRACE(Describe(seqs, options + (brackets.empty() ? "" : " classes " + classes)));
  RunResult run = RunVelmora(seqs, options, brackets);
  ASSERT_EQ(run.status, 0);
  Oracle oracle(seqs, s);
  std::map<std::string, Symbols> symbolsOf;
  for (const auto& [sym, cand] : oracle.Universe()) symbolsOf[oracle.Text(sym)] = sym;

  std::vector<const Candidate*> reported;
  std::map<Signature, std::vector<const Candidate*>> reportedBySignature;
  const int maxSupport = oracle.MaxSupport();
  std::set<std::string> lines;
  for (const Line& l : run.lines) {
    SCOPED_TRACE(Text(l));
    EXPECT_TRUE(lines.insert(Text(l)).second) << "written twice";
    auto found = symbolsOf.find(l.pattern);
    ASSERT_NE(found, symbolsOf.end()) << "not a chain of elementary patterns with enough support";
    const Candidate& cand = oracle.Universe().at(found->second);
    ASSERT_EQ(Text(l), oracle.LineText(cand)) << "not its true occurrences";
    EXPECT_LE(oracle.Figure(cand.at), maxSupport);
    auto& same = reportedBySignature[oracle.SignatureOf(cand.at)];
    for (const Candidate* earlier : same) {
      EXPECT_FALSE(oracle.Contains(earlier->symbols, cand.symbols))
          << "contained in " << oracle.LineText(*earlier) << ", reported before";
    }
    same.push_back(&cand);
    reported.push_back(&cand);
  }
  std::vector<std::string> got;
  for (const Line& l : run.lines) got.push_back(Text(l));
  EXPECT_EQ(got, ReplayExpansion(oracle, s));
  for (const Candidate* cand : oracle.MaximalSamples()) {
    EXPECT_TRUE(lines.count(oracle.LineText(*cand)))
        << "maximal, not reported: " << oracle.LineText(*cand);
  }

  std::map<Symbols, std::size_t> rank;
  std::vector<Symbols> reportedSamples;
  for (std::size_t i = 0; i < reported.size(); ++i) {
    rank[reported[i]->symbols] = i;
    if (reported[i]->fixed == s.l) reportedSamples.push_back(reported[i]->symbols);
  }
  std::vector<Symbols> bottoms;
  for (const Symbols& sym : oracle.SampleOrder()) {
    if (rank.count(sym)) bottoms.push_back(sym);
  }
  EXPECT_EQ(reportedSamples, bottoms) << "elementary patterns out of stack-bottom order";
  for (const Candidate* cand : reported) {
    if (cand->fixed == s.l) continue;
    for (const Symbols& block : oracle.Blocks(cand->symbols)) {
      auto b = rank.find(block);
      if (b != rank.end()) {
        EXPECT_LT(rank[cand->symbols], b->second)
            << oracle.Text(cand->symbols) << " after its part " << oracle.Text(block);
      }
    }
  }
}

TEST(SampleOnlyRun, EqualsBruteForceEnumerationInEmissionOrder) {
  std::mt19937 rng(20261221);
  const char* alphabets[] = {"AB", "ACGT", "AbZa", "Ab@[`{z"};
  for (int round = 0; round < 60; ++round) {
    auto seqs = RandomSequences(rng, alphabets[round % 4], 5, 24);
    SampleSetup s;
    s.l = 1 + round % 4;
    // Below PatternLen the window holds no elementary pattern (PatternLen 1 excepted).
    s.w = s.l - 1 + static_cast<int>(rng() % 5);
    s.k = static_cast<int>(rng() % 4);
    s.bySequences = rng() % 2;
    s.upperOnly = round % 4 >= 2 && rng() % 4 != 0;
    s.removeOverlaps = rng() % 3 == 0;
    std::string options = "-l" + std::to_string(s.l) + " -w" + std::to_string(s.w) + " -c0 -k" +
                          std::to_string(s.k) + (s.bySequences ? " -v" : "") +
                          (s.upperOnly ? " -u" : "") + (s.removeOverlaps ? " -r" : "") + " -s";
    SCOPED_TRACE(Describe(seqs, options));
    RunResult run = RunVelmora(seqs, options);
    ASSERT_EQ(run.status, 0);
    s.k = std::max(s.k, 1);  // a pattern must occur, whatever -k says
    EXPECT_EQ(run.lines, BruteForceSamples(seqs, s));
  }
}

TEST(FullRun, AgreesWithTheChainOracle) {
  std::mt19937 rng(7);
  for (int round = 0; round < 80; ++round) {
    auto seqs = RandomSequences(rng, round % 3 ? "AB" : "ACG", 4, 12);
    FullSetup s;
    s.l = 1 + round % 4;
    s.w = s.l + static_cast<int>(rng() % 3);
    s.c = static_cast<int>(rng() % static_cast<unsigned>(s.l));
    s.k = static_cast<int>(rng() % 4);
    s.bySequences = rng() % 2;
    if (rng() % 3 == 0) s.q = std::max(s.k, 1) + static_cast<int>(rng() % 3);
    CheckFullRun(seqs, s);
  }
}

// Past 1,024 sequences the sequence sets are kept from a support of an eighth of them: the
// bounds by sets then hold over many words. First, ACG occurs in exactly MinSupport sequences,
// all after those where only its parts AC and CG occur, so that a merge's bound sits at the
// margin for its whole walk. Then ACGT, in all but the first 100 sequences, is refused unless
// ACG's set holds its sequences past the 1,024th. Random sets follow.
TEST(FullRun, AgreesWithTheChainOracleOnMoreThanAThousandSequences) {
  std::vector<std::string> seqs(1100, "ACG");
  std::fill(seqs.begin(), seqs.begin() + 500, "ACTTCG");
  FullSetup s;
  s.l = 2;
  s.w = 2;
  s.c = 1;
  s.k = 600;
  s.bySequences = true;
  CheckFullRun(seqs, s);
  std::fill(seqs.begin(), seqs.begin() + 100, "ACAACGAA");
  std::fill(seqs.begin() + 100, seqs.end(), "ACGT");
  s.k = 990;
  CheckFullRun(seqs, s);
  std::mt19937 rng(13);
  for (int round = 0; round < 2; ++round) {
    for (auto& q : seqs) {
      q.resize(3 + rng() % 6);
      for (char& c : q) c = "ACG"[rng() % 3];
    }
    s.w = 3 + round;
    s.k = 150;
    CheckFullRun(seqs, s);
  }
}

TEST(BracketRun, AgreesWithTheChainOracleOnNestedClasses) {
  std::mt19937 rng(11);
  const std::vector<std::vector<std::string>> sets = {
      {"AB", "ABC", "BC"}, {"ABC", "AB"}, {"AB", "BC", "AAC"}};
  for (int round = 0; round < 60; ++round) {
    auto seqs = RandomSequences(rng, "ABC", 4, 10);
    FullSetup s;
    s.l = 2 + round % 2;
    s.w = s.l + static_cast<int>(rng() % 3);
    s.c = static_cast<int>(rng() % static_cast<unsigned>(s.l));
    s.k = static_cast<int>(rng() % 4);
    s.n = 1 + static_cast<int>(rng() % 3);
    s.bySequences = rng() % 2;
    if (rng() % 3 == 0) s.q = std::max(s.k, 1) + static_cast<int>(rng() % 3);
    s.classes = sets[static_cast<std::size_t>(round) % sets.size()];
    CheckFullRun(seqs, s);
  }
}

// What a run leaves behind, byte for byte: status, standard output and error, results file.
// `threads` 0 leaves VELMORA_THREADS unset; `setup` comes first in the shell (a ulimit).
std::string RunOutputs(const Workdir& dir, const std::string& options, int threads,
                       const std::string& setup = "") {
  const std::string env =
      threads > 0 ? "VELMORA_THREADS=" + std::to_string(threads) + " " : "unset VELMORA_THREADS; ";
  const std::string cmd = "cd " + dir.Path() + " && " + setup + env + VELMORA_BINARY + " " +
                          options + " -iin.seq -oout.txt > stdout 2> stderr";
  const int status = WEXITSTATUS(std::system(cmd.c_str()));
  std::string all = std::to_string(status);
  for (const char* name : {"stdout", "stderr", "out.txt"}) {
    std::ifstream f(dir / name, std::ios::binary);
    all += std::string("\n== ") + name + "\n";
    all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return all;
}

TEST(Threads, EveryOutputIsTheSameOnOneTwoAndSevenThreads) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 40; ++round) {
    auto seqs = RandomSequences(rng, round % 2 ? "AB" : "ACGT", 5, 24);
    int l = 1 + round % 4;
    int w = l + static_cast<int>(rng() % 4);
    int c = l > 1 ? static_cast<int>(rng() % static_cast<unsigned>(l)) : 0;
    int k = 1 + static_cast<int>(rng() % 3);
    std::string options = "-l" + std::to_string(l) + " -w" + std::to_string(w) + " -c" +
                          std::to_string(c) + " -k" + std::to_string(k);
    if (rng() % 2) options += " -v";
    if (rng() % 3 == 0) options += " -s";
    if (rng() % 3 == 0) options += " -r";
    if (rng() % 2) options += " -p";
    if (rng() % 3 == 0) options += " -bclasses.txt";
    SCOPED_TRACE(Describe(seqs, options));
    Workdir dir;
    std::ofstream in(dir / "in.seq");
    for (std::size_t i = 0; i < seqs.size(); ++i) in << "s" << i << " x " << seqs[i] << "\n";
    in.close();
    std::ofstream(dir / "classes.txt") << "AB\nCG\nACT\n";
    const std::string one = RunOutputs(dir, options, 1);
    EXPECT_EQ(RunOutputs(dir, options, 2), one);
    EXPECT_EQ(RunOutputs(dir, options, 7), one);
  }
}

// Sixty random DNA sequences of 600 bases.
void WriteLargeInput(const Workdir& dir) {
  std::mt19937 rng(4242);
  std::ofstream in(dir / "in.seq");
  for (int i = 0; i < 60; ++i) {
    std::string seq;
    for (int j = 0; j < 600; ++j) seq += "ACGT"[rng() % 4];
    in << "s" << i << " " << seq.size() << " " << seq << "\n";
  }
}

// Enough elementary patterns (9,000 and 50,000) that the workers judging pairs go round their
// window of slots many times, and that the orderings are sorted in parts on threads; with
// -w6 on seven threads, the scan's tasks go down to the third level.
TEST(Threads, LargeRunsAreTheSameOnOneThreeAndSevenThreads) {
  Workdir dir;
  WriteLargeInput(dir);
  for (const char* options : {"-l4 -w8 -c3 -k40 -v -p", "-l4 -w8 -c3 -k45", "-l5 -w10 -c3 -k28 -v",
                              "-l4 -w6 -c3 -k40 -v"}) {
    SCOPED_TRACE(options);
    const std::string one = RunOutputs(dir, options, 1);
    EXPECT_EQ(RunOutputs(dir, options, 3), one);
    EXPECT_EQ(RunOutputs(dir, options, 7), one);
  }
}

// Every thread's stack and heap count against an address-space cap (ulimit -v): a run that
// fits under the cap on one thread must not run out of memory for the threads it starts.
TEST(Threads, ACapOnAddressSpaceDoesNotEndARunThatFitsOnOneThread) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more than any such cap";
#else
  Workdir dir;
  WriteLargeInput(dir);
  const char* options = "-l4 -w8 -c3 -k40 -v -p";
  EXPECT_EQ(RunOutputs(dir, options, 0, "ulimit -v 120000 && "), RunOutputs(dir, options, 1));
#endif
}

}  // namespace
