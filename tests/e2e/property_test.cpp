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

// The positions of a pattern's text: "." (any character), a character, or "[...]" a class.
std::vector<std::string> Positions(const std::string& pattern) {
  std::vector<std::string> at;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '[') {
      std::size_t close = pattern.find(']', i);
      at.push_back(pattern.substr(i + 1, close - i - 1));
      i = close;
    } else {
      at.push_back(pattern[i] == '.' ? "" : std::string(1, pattern[i]));
    }
  }
  return at;
}

// Every occurrence of `pattern` ('.' matches anything, a class any of its characters), in
// input order.
std::vector<std::pair<int, int>> Occurrences(const std::vector<std::string>& seqs,
                                             const std::string& pattern) {
  const std::vector<std::string> want = Positions(pattern);
  std::vector<std::pair<int, int>> at;
  for (std::size_t s = 0; s < seqs.size(); ++s) {
    const std::string& q = seqs[s];
    for (std::size_t o = 0; o + want.size() <= q.size(); ++o) {
      bool ok = true;
      for (std::size_t j = 0; j < want.size() && ok; ++j) {
        ok = want[j].empty() || want[j].find(q[o + j]) != std::string::npos;
      }
      if (ok) at.emplace_back(static_cast<int>(s), static_cast<int>(o));
    }
  }
  return at;
}

int SeqCount(const std::vector<std::pair<int, int>>& at) {
  std::set<int> s;
  for (auto [seq, pos] : at) s.insert(seq);
  return static_cast<int>(s.size());
}

// All elementary patterns in the order the scan emits them: by seed, then by the
// (position, symbol) of each further fixed symbol.
std::vector<Line> BruteForceSamples(const std::vector<std::string>& seqs, int l, int w, int k,
                                    bool bySequences) {
  std::set<char> alphabet;
  for (const auto& q : seqs) alphabet.insert(q.begin(), q.end());
  using Key = std::vector<int>;
  std::map<Key, Line> found;
  std::vector<std::pair<int, char>> fixed;
  auto consider = [&]() {
    int extent = fixed.back().first + 1;
    std::string p(static_cast<std::size_t>(extent), '.');
    Key key;
    for (auto [pos, c] : fixed) {
      p[static_cast<std::size_t>(pos)] = c;
      if (pos > 0) key.push_back(pos);
      key.push_back(static_cast<unsigned char>(c));
    }
    auto at = Occurrences(seqs, p);
    int support = bySequences ? SeqCount(at) : static_cast<int>(at.size());
    if (at.empty() || support < k) return;
    found[key] = Line{static_cast<int>(at.size()), SeqCount(at), p, at};
  };
  // Depth-first over positions and symbols; a pattern needs exactly l fixed symbols.
  auto grow = [&](auto&& self, int next) -> void {
    if (static_cast<int>(fixed.size()) == l) {
      consider();
      return;
    }
    for (int pos = next; pos < w; ++pos) {
      for (char c : alphabet) {
        fixed.emplace_back(pos, c);
        self(self, pos + 1);
        fixed.pop_back();
      }
    }
  };
  for (char c : alphabet) {
    fixed.assign(1, {0, c});
    grow(grow, 1);
  }
  // std::map orders keys as the scan does: seed, then position before symbol at each level.
  std::vector<Line> lines;
  for (auto& [key, line] : found) lines.push_back(line);
  return lines;
}

std::vector<std::string> RandomSequences(std::mt19937& rng, const std::string& alphabet) {
  std::uniform_int_distribution<int> count(1, 5), length(1, 24),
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

TEST(SampleOnlyRun, EqualsBruteForceEnumerationInEmissionOrder) {
  std::mt19937 rng(20261221);
  for (int round = 0; round < 60; ++round) {
    auto seqs = RandomSequences(rng, round % 2 ? "AB" : "ACGT");
    int l = 1 + round % 4;
    int w = l + static_cast<int>(rng() % 4);
    int k = 1 + static_cast<int>(rng() % 3);
    bool v = rng() % 2;
    std::string options = "-l" + std::to_string(l) + " -w" + std::to_string(w) + " -c0 -k" +
                          std::to_string(k) + (v ? " -v" : "") + " -s";
    SCOPED_TRACE(Describe(seqs, options));
    RunResult run = RunVelmora(seqs, options);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, BruteForceSamples(seqs, l, w, k, v));
  }
}

TEST(FullRun, ReportsOnlyTrueOccurrencesWithinTheSupportBounds) {
  std::mt19937 rng(7);
  for (int round = 0; round < 80; ++round) {
    auto seqs = RandomSequences(rng, round % 3 ? "AB" : "ACG");
    int l = 2 + round % 3;
    int w = l + static_cast<int>(rng() % 3);
    int c = static_cast<int>(rng() % static_cast<unsigned>(l));
    int k = 1 + static_cast<int>(rng() % 3);
    bool v = rng() % 2;
    std::string options = "-l" + std::to_string(l) + " -w" + std::to_string(w) + " -c" +
                          std::to_string(c) + " -k" + std::to_string(k) + (v ? " -v" : "");
    SCOPED_TRACE(Describe(seqs, options));
    RunResult run = RunVelmora(seqs, options);
    ASSERT_EQ(run.status, 0);
    int maxSupport = 0;
    for (const Line& s : BruteForceSamples(seqs, l, w, k, v)) {
      maxSupport = std::max(maxSupport, v ? s.seqCount : s.support);
    }
    for (const Line& line : run.lines) {
      SCOPED_TRACE(::testing::PrintToString(line));
      const std::string& p = line.pattern;
      ASSERT_FALSE(p.empty());
      EXPECT_NE(p.front(), '.');
      EXPECT_NE(p.back(), '.');
      EXPECT_GE(
          static_cast<int>(std::count_if(p.begin(), p.end(), [](char x) { return x != '.'; })), l);
      auto at = Occurrences(seqs, p);
      EXPECT_EQ(line.offsets, at);
      EXPECT_EQ(line.support, static_cast<int>(at.size()));
      EXPECT_EQ(line.seqCount, SeqCount(at));
      int figure = v ? line.seqCount : line.support;
      EXPECT_GE(figure, k);
      EXPECT_LE(figure, maxSupport);
    }
  }
}

TEST(BracketRun, ReportsOnlyTrueOccurrencesWithinTheBracketBudget) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    auto seqs = RandomSequences(rng, "ABC");
    int l = 2 + round % 2;
    int w = l + static_cast<int>(rng() % 3);
    int c = static_cast<int>(rng() % static_cast<unsigned>(l));
    int k = 1 + static_cast<int>(rng() % 3);
    int n = 1 + static_cast<int>(rng() % 3);
    bool v = rng() % 2;
    bool s = rng() % 3 == 0;
    std::string options = "-l" + std::to_string(l) + " -w" + std::to_string(w) + " -c" +
                          std::to_string(c) + " -k" + std::to_string(k) + " -n" +
                          std::to_string(n) + (v ? " -v" : "") + (s ? " -s" : "");
    SCOPED_TRACE(Describe(seqs, options));
    // AAC lists A twice: a position must still count once for that class.
    RunResult run = RunVelmora(seqs, options, "AB\nBC\nAAC\n");
    ASSERT_EQ(run.status, 0);
    for (const Line& line : run.lines) {
      SCOPED_TRACE(::testing::PrintToString(line));
      const std::vector<std::string> at = Positions(line.pattern);
      ASSERT_FALSE(at.empty());
      EXPECT_FALSE(at.front().empty());
      EXPECT_FALSE(at.back().empty());
      int fixed = 0, classes = 0;
      for (const std::string& p : at) {
        fixed += !p.empty();
        classes += p.size() > 1;
      }
      if (s) {
        EXPECT_EQ(fixed, l);
      } else {
        EXPECT_GE(fixed, l);
      }
      EXPECT_LE(classes, n);
      auto occurrences = Occurrences(seqs, line.pattern);
      EXPECT_EQ(line.offsets, occurrences);
      EXPECT_EQ(line.support, static_cast<int>(occurrences.size()));
      EXPECT_EQ(line.seqCount, SeqCount(occurrences));
      EXPECT_GE(v ? line.seqCount : line.support, k);
    }
  }
}

// What a run leaves behind, byte for byte: status, standard output and error, results file.
std::string RunOutputs(const Workdir& dir, const std::string& options, int threads) {
  const std::string cmd = "cd " + dir.Path() + " && VELMORA_THREADS=" + std::to_string(threads) +
                          " " + VELMORA_BINARY + " " + options +
                          " -iin.seq -oout.txt > stdout 2> stderr";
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
    auto seqs = RandomSequences(rng, round % 2 ? "AB" : "ACGT");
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

}  // namespace
