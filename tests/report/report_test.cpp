// velmora-report's core against independent references: sha256sum, a POSIX regex engine, a
// plain log-space dynamic programme, simulation, and the real velmora binary (VELMORA).

#include "report.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "sha256.h"

namespace vreport {
namespace {

// The directory is made on the first call, and later calls return the same path. mkdtemp replaces
// the X characters in place, which is why it gets the string's own buffer.
std::string TempDir() {
  static std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-report-XXXXXX");
    return std::string(mkdtemp(pattern.data()));
  }();
  return dir;
}

// The scratch directory goes when the tests end.
class RemoveTempDir : public ::testing::Environment {
 public:
  void TearDown() override { std::filesystem::remove_all(TempDir()); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* const kRemoveTempDir = ::testing::AddGlobalTestEnvironment(new RemoveTempDir);

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so a command started
  // next sees the whole file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns what the command writes to standard output. Reading goes on until the pipe ends, and
// bytes are appended by count, so zero bytes survive.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Sha256, AgreesWithSha256sumAcrossBlockBoundaries) {
  std::mt19937 rng(7);
  // Padding needs 9 bytes, so 55 is the longest input that fits one 64-byte block and 56 spills
  // into a second. 119 and 120 are the same border one block later.
  for (std::size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 70000}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string path = TempDir() + "/hash.bin";
    WriteFile(path, bytes);
    // Fed in uneven pieces: the block buffer must carry over correctly.
    Sha256 h;
    for (std::size_t at = 0; at < size;) {
      // Pieces of 1 to 97 bytes, cut to what is left, so a piece may end inside a block or run
      // across its border.
      const std::size_t n = std::min<std::size_t>(1 + rng() % 97, size - at);
      h.Update(bytes.data() + at, n);
      at += n;
    }
    // sha256sum prints the digest, two blanks, the path and a newline.
    EXPECT_EQ(h.HexDigest() + "  " + path + "\n", Shell("sha256sum " + path)) << size;
  }
}

// The plain way: every cell in logs, log-sum-exp per step, all counts kept.
double NaiveLogTail(const std::vector<double>& q, int k) {
  // After i steps f[j] is the log of the chance of exactly j successes. For q = {0.5, 0.5} the
  // chances end as 0.25, 0.5, 0.25, and k = 1 gives log 0.75.
  std::vector<double> f(q.size() + 1, -INFINITY);
  f[0] = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    // Runs downwards because the row is updated in place: f[j - 1] must still hold the value of
    // the step before.
    for (std::size_t j = i + 2; j-- > 0;) {
      const double stay = f[j] + std::log1p(-q[i]);
      const double up = j > 0 ? f[j - 1] + std::log(q[i]) : -INFINITY;
      const double m = std::max(stay, up);
      // The larger term is factored out so that exp does not underflow. When both are -INFINITY
      // the subtraction would yield NaN, so that value is passed on as it is.
      f[j] = m == -INFINITY ? m : m + std::log(std::exp(stay - m) + std::exp(up - m));
    }
  }
  // The same factoring for the final sum over k or more successes.
  double m = -INFINITY;
  for (std::size_t j = static_cast<std::size_t>(k); j < f.size(); ++j) m = std::max(m, f[j]);
  double s = 0;
  for (std::size_t j = static_cast<std::size_t>(k); j < f.size(); ++j) s += std::exp(f[j] - m);
  return m + std::log(s);
}

TEST(Significance, TailEqualsPlainLogSpaceProgrammeIncludingFarTails) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<QGroup> groups;
    std::vector<double> flat;
    const int kinds = 1 + static_cast<int>(rng() % 5);
    for (int g = 0; g < kinds; ++g) {
      // From near-certain down to 1e-30: the far tails underflow a linear programme.
      const double q = std::pow(10.0, -30.0 * std::uniform_real_distribution<>(0, 1)(rng));
      const int count = 1 + static_cast<int>(rng() % 60);
      groups.push_back(QGroup{q, count});
      flat.insert(flat.end(), static_cast<std::size_t>(count), q);
    }
    for (int k : {1, 2, static_cast<int>(flat.size()) / 3, static_cast<int>(flat.size()) - 1,
                  static_cast<int>(flat.size())}) {
      // Small groups make some of these counts 0 or less. With two trials, for instance, 2 / 3 is
      // 0.
      if (k < 1) continue;
      const double want = NaiveLogTail(flat, k);
      const double got = LogPoissonBinomialTail(groups, k);
      // The error allowed is absolute for logs near 0 and relative for large ones, which here can
      // run to thousands.
      EXPECT_NEAR(got, want, 1e-8 * std::max(1.0, std::fabs(want))) << trial << " k=" << k;
    }
  }
  // Four successes in three trials are impossible, so the log is -INFINITY. At least zero
  // successes is certain, so the log is 0.
  EXPECT_EQ(LogPoissonBinomialTail({{0.5, 3}}, 4), -INFINITY);
  EXPECT_EQ(LogPoissonBinomialTail({{0.5, 3}}, 0), 0);
}

// Past the cell budget the saddle-point approximation stands in: close in the far tail.
TEST(Significance, ApproximationPastTheBudgetIsCloseInTheTail) {
  const std::vector<QGroup> groups = {{1e-3, 300}, {2e-2, 200}, {0.1, 100}};
  // The expected count is 0.3 + 4 + 10 = 14.3, so each k here lies above it, in the upper tail.
  for (int k : {30, 60, 120, 300}) {
    const double exact = LogPoissonBinomialTail(groups, k);
    // A budget of 0 cells forces the approximation, while the call above runs with the default
    // budget.
    const double approx = LogPoissonBinomialTail(groups, k, 0);
    EXPECT_NEAR(approx, exact, 0.05 * std::fabs(exact) + 0.1) << k;
  }
}

TEST(Significance, PoissonTailEqualsSumOfTerms) {
  for (double mean : {1e-6, 0.3, 4.0, 50.0, 400.0}) {
    for (int k : {1, 2, 5, 30, 200, 1000}) {
      // Direct sum of the terms above k (in logs), far enough for the remainder not to count.
      double m = -INFINITY;
      std::vector<double> terms;
      for (int j = k; j < k + 5000; ++j) {
        // lgamma(j + 1) is the log of j!, which as a plain number would overflow a double beyond
        // 170!.
        terms.push_back(-mean + j * std::log(mean) - std::lgamma(j + 1.0));
        m = std::max(m, terms.back());
      }
      double s = 0;
      for (double t : terms) s += std::exp(t - m);
      EXPECT_NEAR(LogPoissonTail(mean, k), m + std::log(s), 1e-9 * std::max(1.0, std::fabs(m)))
          << mean << " " << k;
    }
  }
}

// Sequences drawn from a known background; support by sequences counted and its tail
// compared with the computed one. A.B in sequences of length 3 and 4 has disjoint windows, so
// q = 1 - (1 - p)^windows holds exactly and only sampling error remains.
TEST(Significance, TailAgreesWithSimulation) {
  const double fA = 0.4, fB = 0.3;
  const std::vector<double> background = {fA, fB, 0.2, 0.1};
  const int shortSeqs = 12, longSeqs = 8;
  const double p = fA * fB;
  // Length 3 has one window with chance 0.4 * 0.3 = 0.12. Length 4 has two, so q = 1 - 0.88 * 0.88
  // = 0.2256.
  const std::vector<QGroup> groups = {{p, shortSeqs}, {1 - (1 - p) * (1 - p), longSeqs}};
  const int draws = 40000;
  std::mt19937 rng(2024);
  std::discrete_distribution<int> letter(background.begin(), background.end());
  std::vector<int> tally(shortSeqs + longSeqs + 2, 0);
  for (int d = 0; d < draws; ++d) {
    int support = 0;
    for (int s = 0; s < shortSeqs + longSeqs; ++s) {
      const int n = s < shortSeqs ? 3 : 4;
      int x[4];
      for (int i = 0; i < n; ++i) x[i] = letter(rng);
      bool has = false;
      // Letter 0 stands for A and 1 for B. Several hits in one sequence still count once, since
      // support is by sequence.
      for (int at = 0; at + 3 <= n; ++at) has = has || (x[at] == 0 && x[at + 2] == 1);
      support += has;
    }
    ++tally[static_cast<std::size_t>(support)];
  }
  // At the top of the loop this is the number of draws with support of at least k. It starts with
  // all draws, and those with exactly k leave only after the comparison.
  int above = draws;
  for (int k = 0; k <= 10; ++k) {
    const double empirical = static_cast<double>(above) / draws;
    const double model = std::exp(LogPoissonBinomialTail(groups, k));
    // Five standard errors of a proportion estimated from `draws` samples, plus one count.
    const double tolerance = 5 * std::sqrt(model * (1 - model) / draws) + 1.0 / draws;
    EXPECT_NEAR(empirical, model, tolerance) << "k=" << k;
    above -= tally[static_cast<std::size_t>(k)];
  }
}

// Sets only the text and the elements. The check is an EXPECT because GoogleTest's ASSERT macros
// cannot be used in a function that returns a value.
Pattern Parsed(const std::string& text) {
  Pattern p;
  p.text = text;
  EXPECT_TRUE(ParsePattern(text, p.elements)) << text;
  return p;
}

TEST(Syntax, PrositeAndRegexOfTheIssuesExample) {
  const Pattern p = Parsed("H.D.K..N");
  // Neighbouring dots join into one x(2), and a full stop ends the pattern. The regular expression
  // keeps them as two dots.
  EXPECT_EQ(ToProsite(p, false), "H-x-D-x-K-x(2)-N.");
  EXPECT_EQ(ToRegex(p, false), "H.D.K..N");
  const Pattern c = Parsed("[ILMV]..[DE]");
  EXPECT_EQ(ToProsite(c, false), "[ILMV]-x(2)-[DE].");
  // Lower case has no PROSITE spelling; under -u a lower-case member never matches.
  EXPECT_EQ(ToProsite(Parsed("a.B"), false), "");
  // The flag drops the lower-case member, and a class left with a single letter is written without
  // its brackets.
  EXPECT_EQ(ToRegex(Parsed("[Aa]B"), true), "AB");
  // A literal star is escaped outside a class. Inside one the order matters: ^ must not come first
  // and - goes last, or they would act as operators.
  EXPECT_EQ(ToRegex(Parsed("*.[^-*]"), false), "\\*.[*^-]");
  std::vector<Element> e;
  // A leading dot, an unclosed class and an empty text are all refused.
  EXPECT_FALSE(ParsePattern(".A", e));
  EXPECT_FALSE(ParsePattern("A[IL", e));
  EXPECT_FALSE(ParsePattern("", e));
}

// --- Against real velmora runs on random inputs ---------------------------------------------

struct VelmoraRun {
  Sequences seqs;
  Results results;
  Parameters params;
};

// Runs the binary on the given sequences and reads back its log, the sequences and the results.
// The results come last because reading them needs the parameters from the log and the sequences.
VelmoraRun RunVelmora(const std::string& name, const std::string& sequences,
                      const std::string& options, bool pairs) {
  const std::string dir = TempDir();
  const std::string seqFile = dir + "/" + name + ".seq";
  // Runs with and without -p get separate result and log files, so one name can serve both.
  const std::string resFile = dir + "/" + name + (pairs ? "-p" : "") + ".res";
  const std::string logFile = resFile + ".log";
  WriteFile(seqFile, sequences);
  // The command changes into this directory first, so the option -bclasses.txt finds the file by
  // its bare name.
  WriteFile(dir + "/classes.txt", "AB\nCDa\n");
  const std::string command = "cd " + dir + " && " VELMORA " " + options + (pairs ? " -p" : "") +
                              " -i" + seqFile + " -o" + resFile + " > " + logFile;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  VelmoraRun r;
  auto e = ReadLog(logFile, r.params, r.results.info);
  EXPECT_FALSE(e) << e->Text();
  e = ReadSequences(seqFile, r.seqs);
  EXPECT_FALSE(e) << e->Text();
  e = ReadResults(resFile, r.seqs, r.params, r.results);
  EXPECT_FALSE(e) << (e ? e->Text() : "");
  return r;
}

// Builds 3 to 8 records of a name, the length and the text, such as "s0 5 ABCDA". Texts have 5 to
// 44 characters, and the length written ahead still holds when the text contains zero bytes.
std::string RandomSequences(std::mt19937& rng, bool oddBytes) {
  std::string out;
  const int n = 3 + static_cast<int>(rng() % 6);
  for (int s = 0; s < n; ++s) {
    const int len = 5 + static_cast<int>(rng() % 40);
    std::string text;
    for (int i = 0; i < len; ++i) {
      // With odd bytes on, one character in 20 is expected to be a zero byte and two in 20 lower
      // case.
      const unsigned r = rng() % 20;
      // Lower case and 0 bytes: -u leaves them out, a dot still matches them.
      if (oddBytes && r == 0) {
        text.push_back('\0');
      } else if (oddBytes && r < 3) {
        text.push_back("abcd"[rng() % 4]);
      } else {
        text.push_back("ABCD"[rng() % 4]);
      }
    }
    out += 's';
    out += std::to_string(s);
    out += ' ';
    out += std::to_string(len);
    out += ' ';
    out += text;
    out += '\n';
  }
  return out;
}

// Families by the definition, pair by pair: related when at least half of the sites of the one
// with fewer sites overlap a site of the other; families are the connected groups, numbered
// in rank order.
std::vector<int> FamiliesByDefinition(const Results& r) {
  const auto& ps = r.patterns;
  // Counts the sites of a that overlap some site of b. The break makes each site of a count once,
  // however many it meets, so the result depends on the order of the arguments.
  auto overlapping = [&](const Pattern& a, const Pattern& b) {
    std::int64_t hits = 0;
    for (std::size_t i = 0; i < a.siteCount; ++i) {
      const Site& x = r.sites[a.firstSite + i];
      for (std::size_t j = 0; j < b.siteCount; ++j) {
        const Site& y = r.sites[b.firstSite + j];
        // Sites are half-open ranges: one at 3 with extent 2 covers 3 and 4, and does not overlap
        // one that starts at 5.
        if (x.seq == y.seq && x.start < y.start + b.extent() && y.start < x.start + a.extent()) {
          ++hits;
          break;
        }
      }
    }
    return hits;
  };
  std::vector<std::size_t> parent(ps.size());
  for (std::size_t i = 0; i < ps.size(); ++i) parent[i] = i;
  // Finds the group's root and shortens the path on the way. It is a std::function because the
  // lambda calls itself.
  std::function<std::size_t(std::size_t)> find = [&](std::size_t x) {
    return parent[x] == x ? x : parent[x] = find(parent[x]);
  };
  for (std::size_t i = 0; i < ps.size(); ++i) {
    for (std::size_t j = i + 1; j < ps.size(); ++j) {
      const Pattern &a = ps[i], &b = ps[j];
      const auto na = static_cast<std::int64_t>(a.siteCount);
      const auto nb = static_cast<std::int64_t>(b.siteCount);
      // Doubling avoids rounding: 2 of 3 sites pass as 4 >= 3, 1 of 3 fails as 2 < 3. With equal
      // counts either direction may relate the two. The tests for > 0 keep patterns without sites
      // apart, as 0 >= 0 would join them.
      const bool related = (na <= nb && 2 * overlapping(a, b) >= na && na > 0) ||
                           (nb <= na && 2 * overlapping(b, a) >= nb && nb > 0);
      // The smaller index becomes the root, so the root of a group is its best-ranked member.
      if (related) parent[std::max(find(i), find(j))] = std::min(find(i), find(j));
    }
  }
  std::vector<int> family(ps.size()), number(ps.size(), 0);
  int families = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const std::size_t root = find(i);
    // A root is reached before the rest of its group, so numbers go up from 1 in the order of the
    // best ranks.
    if (number[root] == 0) number[root] = ++families;
    family[i] = number[root];
  }
  return family;
}

TEST(Families, EqualTheDefinitionOnCrowdedRandomSites) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 12; ++trial) {
    // Sites crowd round a few places (shifted, of several extents, some at the very same
    // place), with scattered ones between; enough patterns for the threaded passes.
    Results r;
    // Four small trials of 40 patterns, then 460 to 740.
    const int patterns = trial < 4 ? 40 : 300 + 40 * trial;
    const int sequences = 3 + trial % 5, places = 1 + trial % 4;
    for (int i = 0; i < patterns; ++i) {
      Pattern p;
      const int extent = 2 + static_cast<int>(rng() % 6);
      // Only the number of elements is set; the sites alone place the pattern.
      p.elements.resize(static_cast<std::size_t>(extent));
      p.log10E = -static_cast<double>(rng() % 50);
      p.firstSite = r.sites.size();
      // Places lie 40 apart, farther than the spread of a crowd plus the longest extent, 11 + 7,
      // so neighbouring crowds meet only through scattered or second sites.
      const int place = static_cast<int>(rng() % static_cast<unsigned>(places)) * 40;
      for (int s = 0; s < sequences; ++s) {
        const unsigned kind = rng() % 8;
        if (kind == 0) continue;  // not in this sequence
        const int at = kind == 1 ? static_cast<int>(rng() % 200)
                                 : place + static_cast<int>(rng() % (kind == 2 ? 12 : 3));
        r.sites.push_back(Site{s, at});
        // A second site in the same sequence, 60 to 79 further on. Sites thus stay ordered by
        // sequence and then by start.
        if (kind == 3) r.sites.push_back(Site{s, at + 60 + static_cast<int>(rng() % 20)});
      }
      p.siteCount = r.sites.size() - p.firstSite;
      p.support = p.seqCount = static_cast<std::int64_t>(p.siteCount);
      r.patterns.push_back(std::move(p));
    }
    // Must run before the reference is computed: FamiliesByDefinition numbers families by the
    // order of the patterns, which is the rank order only afterwards.
    const int families = RankAndGroup(r, true);
    const std::vector<int> expected = FamiliesByDefinition(r);
    int most = 0;
    for (std::size_t i = 0; i < r.patterns.size(); ++i) {
      ASSERT_EQ(r.patterns[i].family, expected[i]) << "trial " << trial << " rank " << i + 1;
      most = std::max(most, expected[i]);
    }
    // Families are numbered without gaps, so the highest number equals their count.
    EXPECT_EQ(families, most);
  }
}

const char* const kRunOptions[] = {
    "-l2 -w4 -c1 -k3",
    "-l3 -w5 -c2 -k2 -v",
    "-l2 -w4 -c1 -k3 -u",
    "-l2 -w3 -c1 -k2 -v -u",
    "-l2 -w4 -c1 -k3 -bclasses.txt",
    "-l2 -w4 -c1 -k2 -v -u -bclasses.txt",
};

// Uses runs with -p and checks each reported site against the pattern's own regular expression,
// then the PROSITE form and the counts against the sites.
TEST(AgainstVelmora, SitesMatchTheRegexPrositeRoundTripsCountsAgree) {
  std::mt19937 rng(99);
  int checked = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const std::string options = kRunOptions[trial % std::size(kRunOptions)];
    // Six option sets and alternating input mean that odd bytes always meet the second, fourth and
    // sixth set here. The next test alternates the other way round and so covers the other three.
    const VelmoraRun r = RunVelmora("prop", RandomSequences(rng, trial % 2 == 1), options, true);
    const bool upper = r.params.Flag('u');
    for (const Pattern& p : r.results.patterns) {
      const std::string re = ToRegex(p, upper);
      regex_t compiled;
      // The anchors make the whole window match, not just a part of it. A failed compile must end
      // the test, since the expression is used below.
      ASSERT_EQ(regcomp(&compiled, ("^" + re + "$").c_str(), REG_EXTENDED | REG_NOSUB), 0) << re;
      std::set<std::int32_t> seqs;
      for (std::size_t i = 0; i < p.siteCount; ++i) {
        const Site& s = r.results.sites[p.firstSite + i];
        // A set, because several sites may lie in one sequence while seqCount counts sequences.
        seqs.insert(s.seq);
        // Each element stands for one character, so the number of elements is the length of the
        // window.
        const std::string text = r.seqs.texts[static_cast<std::size_t>(s.seq)].substr(
            static_cast<std::size_t>(s.start), p.elements.size());
        // regexec stops at a 0 byte; the dot under it is checked by the -p comparison below.
        if (text.find('\0') == std::string::npos) {
          EXPECT_EQ(regexec(&compiled, text.c_str(), 0, nullptr, 0), 0) << re << " " << text;
        }
        ++checked;
      }
      regfree(&compiled);
      const std::string prosite = ToProsite(p, upper);
      // Patterns with lower-case letters may have no PROSITE form. The others must turn back into
      // exactly the same regular expression.
      if (!prosite.empty()) {
        EXPECT_EQ(PrositeToRegex(prosite), re) << prosite;
      }
      EXPECT_EQ(static_cast<std::int64_t>(p.siteCount), p.support) << p.text;
      EXPECT_EQ(static_cast<std::int64_t>(seqs.size()), p.seqCount) << p.text;
    }
  }
  // Guards against passing without a check, should the random runs yield hardly any sites.
  EXPECT_GT(checked, 100);
}

// Runs the same input with and without -p and expects the same patterns with the same sites, both
// in the same order.
TEST(AgainstVelmora, PairsEqualMatchedSitesWithoutRemoval) {
  std::mt19937 rng(5);
  int compared = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const std::string options = kRunOptions[trial % std::size(kRunOptions)];
    const std::string input = RandomSequences(rng, trial % 2 == 0);
    const VelmoraRun withPairs = RunVelmora("same", input, options, true);
    const VelmoraRun matched = RunVelmora("same", input, options, false);
    ASSERT_FALSE(matched.results.patterns.empty() && !withPairs.results.patterns.empty());
    // Must be fatal, as the loop below indexes both lists with one counter. The same goes for the
    // site counts.
    ASSERT_EQ(withPairs.results.patterns.size(), matched.results.patterns.size()) << options;
    for (std::size_t i = 0; i < matched.results.patterns.size(); ++i) {
      const Pattern& a = withPairs.results.patterns[i];
      const Pattern& b = matched.results.patterns[i];
      ASSERT_EQ(a.text, b.text);
      ASSERT_EQ(a.siteCount, b.siteCount) << a.text;
      for (std::size_t s = 0; s < a.siteCount; ++s) {
        const Site& x = withPairs.results.sites[a.firstSite + s];
        const Site& y = matched.results.sites[b.firstSite + s];
        EXPECT_EQ(x.seq, y.seq) << a.text;
        EXPECT_EQ(x.start, y.start) << a.text;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace vreport
