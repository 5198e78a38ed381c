// Matching, the syntaxes, the significance model and the families.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <unordered_map>

#include "report.h"

namespace vreport {
namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// std::lgamma writes the global signgam; the scoring threads use the reentrant form.
double LogGamma(double x) {
  int sign = 0;
  return lgamma_r(x, &sign);
}

bool Matches(const Element& e, unsigned char c, bool upperOnly) {
  switch (e.kind) {
    case Element::kDot: return true;
    case Element::kChar: return c == e.c && TakesPart(c, upperOnly);
    case Element::kClass: return e.members[c] && TakesPart(c, upperOnly);
  }
  return false;
}

// A class's members as they can match, in the order of velmora's text, each once.
std::string LiveMembers(const Element& e, bool upperOnly) {
  std::string out;
  std::bitset<256> seen;
  for (unsigned char c : e.classText) {
    if (seen[c] || !TakesPart(c, upperOnly)) continue;
    seen.set(c);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string RegexChar(char c) {
  static const std::string_view kSpecial = ".[]\\()*+?{}|^$";
  if (kSpecial.find(c) != std::string_view::npos) return std::string{'\\', c};
  return std::string(1, c);
}

// A bracket expression: "]" first, "-" last, "^" not first; sorted when any of "[]^-" is a
// member so that no "[:", "[." or "[=" can form.
std::string RegexClass(std::string members) {
  if (members.size() == 1) return RegexChar(members[0]);
  if (members.find_first_of("[]^-") != std::string::npos) {
    std::sort(members.begin(), members.end());
    std::string out;
    bool close = false, dash = false, caret = false;
    for (char c : members) {
      if (c == ']')
        close = true;
      else if (c == '-')
        dash = true;
      else if (c == '^')
        caret = true;
      else
        out.push_back(c);
    }
    if (caret) out.push_back('^');
    if (close) out.insert(out.begin(), ']');
    if (dash) out.push_back('-');
    if (out == "^") out = "\\^";  // "[^]" would be a negation
    return "[" + out + "]";
  }
  return "[" + members + "]";
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool ParsePattern(std::string_view text, std::vector<Element>& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    Element e;
    const char c = text[i];
    if (c == '.') {
      e.kind = Element::kDot;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i + 1);
      if (close == std::string_view::npos || close == i + 1) return false;
      e.kind = Element::kClass;
      e.classText.assign(text.substr(i + 1, close - i - 1));
      for (unsigned char m : e.classText) e.members.set(m);
      i = close;
    } else if (c == ']' || c == ' ' || c == '\t') {
      return false;
    } else {
      e.kind = Element::kChar;
      e.c = static_cast<unsigned char>(c);
    }
    out.push_back(std::move(e));
  }
  return !out.empty() && out.front().kind != Element::kDot && out.back().kind != Element::kDot;
}

bool MatchesAt(const Pattern& p, const std::string& text, std::size_t start, bool upperOnly) {
  if (start + p.elements.size() > text.size()) return false;
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    if (!Matches(p.elements[i], static_cast<unsigned char>(text[start + i]), upperOnly)) {
      return false;
    }
  }
  return true;
}

void FindSites(const Pattern& p, const Sequences& seqs, bool upperOnly, std::vector<Site>& out) {
  const std::size_t n = p.elements.size();
  const Element& first = p.elements.front();
  for (std::size_t s = 0; s < seqs.size(); ++s) {
    const std::string& text = seqs.texts[s];
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
      if (!Matches(first, static_cast<unsigned char>(text[i]), upperOnly)) continue;
      if (MatchesAt(p, text, i, upperOnly)) {
        out.push_back(Site{static_cast<std::int32_t>(s), static_cast<std::int32_t>(i)});
      }
    }
  }
}

std::string ToRegex(const Pattern& p, bool upperOnly) {
  std::string out;
  for (const Element& e : p.elements) {
    if (e.kind == Element::kDot) {
      out.push_back('.');
    } else if (e.kind == Element::kChar) {
      out += RegexChar(static_cast<char>(e.c));
    } else {
      out += RegexClass(LiveMembers(e, upperOnly));
    }
  }
  return out;
}

std::string ToProsite(const Pattern& p, bool upperOnly) {
  std::string out;
  auto add = [&out](const std::string& item) {
    if (!out.empty()) out.push_back('-');
    out += item;
  };
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    const Element& e = p.elements[i];
    if (e.kind == Element::kDot) {
      std::size_t run = 1;
      while (p.elements[i + run].kind == Element::kDot) ++run;  // a pattern ends fixed
      add(run == 1 ? "x" : "x(" + std::to_string(run) + ")");
      i += run - 1;
    } else if (e.kind == Element::kChar) {
      if (!IsUpper(static_cast<char>(e.c))) return "";
      add(std::string(1, static_cast<char>(e.c)));
    } else {
      const std::string members = LiveMembers(e, upperOnly);
      if (members.empty() || !std::all_of(members.begin(), members.end(), IsUpper)) return "";
      add(members.size() == 1 ? members : "[" + members + "]");
    }
  }
  return out + ".";
}

std::string PrositeToRegex(const std::string& prosite) {
  if (prosite.empty() || prosite.back() != '.') return "";
  const std::string body = prosite.substr(0, prosite.size() - 1);
  std::string out;
  std::size_t i = 0;
  while (i <= body.size()) {
    std::size_t j = body.find('-', i);
    if (j == std::string::npos) j = body.size();
    const std::string item = body.substr(i, j - i);
    if (item == "x") {
      out.push_back('.');
    } else if (item.size() > 3 && item.compare(0, 2, "x(") == 0 && item.back() == ')') {
      const int n = std::atoi(item.substr(2, item.size() - 3).c_str());
      if (n <= 0) return "";
      out.append(static_cast<std::size_t>(n), '.');
    } else if (item.size() == 1 && IsUpper(item[0])) {
      out += item;
    } else if (item.size() > 2 && item.front() == '[' && item.back() == ']') {
      const std::string members = item.substr(1, item.size() - 2);
      if (!std::all_of(members.begin(), members.end(), IsUpper)) return "";
      out += RegexClass(members);
    } else {
      return "";
    }
    i = j + 1;
  }
  return out;
}

Background ComputeBackground(const Sequences& seqs, bool upperOnly) {
  std::array<std::int64_t, 256> count{};
  for (const std::string& t : seqs.texts) {
    for (unsigned char c : t) ++count[c];
  }
  Background bg;
  bool dna = true;
  for (int c = 0; c < 256; ++c) {
    if (!TakesPart(static_cast<unsigned char>(c), upperOnly)) count[c] = 0;
    bg.residues += count[c];
  }
  for (int c = 0; c < 256; ++c) {
    if (count[c] == 0) continue;
    ++bg.alphabetSize;
    bg.freq[c] = static_cast<double>(count[c]) / static_cast<double>(bg.residues);
    if (std::string_view("ACGTUNacgtun").find(static_cast<char>(c)) == std::string_view::npos) {
      dna = false;
    }
  }
  bg.dna = dna && bg.residues > 0;
  return bg;
}

double LogPoissonBinomialTail(const std::vector<QGroup>& groups, std::int64_t k,
                              double cellBudget) {
  if (k <= 0) return 0;
  // Per thread, so that a scoring thread's calls make no heap call once these have grown.
  thread_local std::vector<QGroup> g;
  thread_local std::vector<double> logQ, f, next;
  g.clear();
  logQ.clear();
  std::int64_t n = 0;
  for (const QGroup& x : groups) {
    if (x.count <= 0 || !(x.q > 0)) continue;
    if (x.q >= 1) {
      k -= x.count;  // certain successes
      continue;
    }
    g.push_back(x);
    logQ.push_back(std::log(x.q));
    n += x.count;
  }
  if (k <= 0) return 0;
  if (k > n) return kNegInf;
  if (k == n) {
    double s = 0;
    for (std::size_t i = 0; i < g.size(); ++i) s += static_cast<double>(g[i].count) * logQ[i];
    return s;
  }
  // Tilting by theta moves the mean to k, so the cells that make up the tail are the large
  // ones and a common scale per step keeps every cell that matters in range:
  //   P(X >= k) = prod(1 - q + q e^theta) * sum_{j >= k} P'(X = j) e^(-theta j).
  double mean = 0;
  for (const QGroup& x : g) mean += static_cast<double>(x.count) * x.q;
  double theta = 0;
  if (static_cast<double>(k) > mean) {
    auto tiltedMean = [](double t) {
      const double e = std::expm1(t);
      double m = 0;
      for (std::size_t i = 0; i < g.size(); ++i) {
        const double lq = logQ[i] + t - std::log1p(g[i].q * e);
        m += static_cast<double>(g[i].count) * std::exp(lq);
      }
      return m;
    };
    double lo = 0, hi = 1;
    while (tiltedMean(hi) < static_cast<double>(k) && hi < 700) hi = std::min(hi * 2, 700.0);
    for (int it = 0; it < 60; ++it) {
      const double mid = (lo + hi) / 2;
      // tiltedMean(lo) < k always holds, so a midpoint equal to lo changes nothing again, and
      // one equal to hi settles the pair with this step: the remaining steps would repeat it.
      if (mid == lo) break;
      const bool settled = mid == hi;
      (tiltedMean(mid) < static_cast<double>(k) ? lo : hi) = mid;
      if (settled) break;
    }
    theta = (lo + hi) / 2;
  }
  if (static_cast<double>(k) * static_cast<double>(n - k) > cellBudget) {
    // Saddle point of the tilted distribution (a lattice one, hence 1 - e^-theta), or below
    // the mean the normal approximation with continuity correction.
    double logNorm = 0, variance = 0;
    const double e = std::expm1(theta);
    for (std::size_t i = 0; i < g.size(); ++i) {
      const QGroup& x = g[i];
      const double l = std::log1p(x.q * e);
      const double qt = std::exp(logQ[i] + theta - l);
      logNorm += static_cast<double>(x.count) * l;
      variance += static_cast<double>(x.count) * qt * (1 - qt);
    }
    if (theta <= 0 || variance <= 0) {
      const double z =
          (static_cast<double>(k) - 0.5 - mean) / std::sqrt(std::max(variance, 1e-300));
      return std::log(0.5 * std::erfc(z / std::sqrt(2.0)));
    }
    return logNorm - theta * static_cast<double>(k) - std::log(-std::expm1(-theta)) -
           0.5 * std::log(2 * M_PI * variance);
  }
  double logResult = -theta * static_cast<double>(k);
  const auto K = static_cast<std::size_t>(k);
  // f[j + 1] = weight of j successes so far (j < k); f[0] stays 0 as the cell below 0.
  f.assign(K + 1, 0.0);
  next.assign(K + 1, 0.0);
  f[1] = 1;
  double absorbed = 0;  // j >= k, each success past k weighted by e^-theta
  double logScale = 0;
  std::int64_t done = 0;
  const double tilt = std::expm1(theta);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const QGroup& x = g[i];
    const double logNorm = std::log1p(x.q * tilt);
    const double b = std::exp(logQ[i] + theta - logNorm);
    const double a = std::exp(std::log1p(-x.q) - logNorm);
    const double stay = std::exp(-logNorm);
    logResult += static_cast<double>(x.count) * logNorm;
    for (std::int64_t r = 0; r < x.count; ++r) {
      ++done;
      // Only counts that can still reach k matter.
      const std::int64_t lo = std::max<std::int64_t>(0, k - (n - done));
      const std::int64_t hi = std::min<std::int64_t>(done, k - 1);
      absorbed = absorbed * stay + f[K] * b;
      double top = absorbed;
      const auto from = static_cast<std::size_t>(lo) + 1, to = static_cast<std::size_t>(hi) + 1;
      for (std::size_t j = from; j <= to; ++j) {
        next[j] = f[j] * a + f[j - 1] * b;
        top = std::max(top, next[j]);
      }
      if (from > 1) next[from - 1] = 0;
      std::swap(f, next);
      if (top > 0 && (top < 1e-200 || top > 1e200)) {
        const double scale = 1 / top;
        for (std::size_t j = from; j <= to; ++j) f[j] *= scale;
        absorbed *= scale;
        logScale -= std::log(scale);
      }
    }
  }
  if (!(absorbed > 0)) return kNegInf;
  return logResult + logScale + std::log(absorbed);
}

double LogPoissonTail(double mean, std::int64_t k) {
  if (k <= 0) return 0;
  if (!(mean > 0)) return kNegInf;
  const double a = static_cast<double>(k);
  if (mean < a + 1) {
    // Series of the regularized lower incomplete gamma P(k, mean).
    double term = 1, sum = 1;
    for (double d = a + 1; term > sum * 1e-17; d += 1) {
      term *= mean / d;
      sum += term;
    }
    return -mean + a * std::log(mean) - LogGamma(a + 1) + std::log(sum);
  }
  // Continued fraction of the upper Q(k, mean) = P(X < k); the tail is 1 - Q.
  const double tiny = 1e-300;
  double b = mean + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < 1e-16) break;
  }
  const double q = std::exp(-mean + a * std::log(mean) - LogGamma(a) + std::log(h));
  return std::log1p(-std::min(q, 1.0));
}

void Score(Results& results, const Sequences& seqs, const Background& bg, bool bySequences,
           bool upperOnly) {
  // Sequences by length: q depends on nothing else.
  std::map<std::int64_t, std::int64_t> byLength;
  for (const std::string& t : seqs.texts) ++byLength[static_cast<std::int64_t>(t.size())];
  const double symbols =
      static_cast<double>(bg.alphabetSize) + static_cast<double>(results.classes.size());
  // A pattern's p-value depends only on (probability, extent, observed support): each such
  // key is scored once, the keys shared out among threads.
  struct Key {
    double logp;
    std::int64_t L, observed;
  };
  const std::size_t count = results.patterns.size();
  std::vector<Key> keys;
  std::vector<std::size_t> keyOf(count);
  {
    std::unordered_map<std::string, std::size_t> seen;
    std::string key;
    for (std::size_t index = 0; index < count; ++index) {
      const Pattern& p = results.patterns[index];
      double logp = 0;
      for (const Element& e : p.elements) {
        if (e.kind == Element::kChar) {
          logp += std::log(TakesPart(e.c, upperOnly) ? bg.freq[e.c] : 0.0);
        } else if (e.kind == Element::kClass) {
          double f = 0;
          for (int c = 0; c < 256; ++c) {
            if (e.members[c] && TakesPart(static_cast<unsigned char>(c), upperOnly)) {
              f += bg.freq[c];
            }
          }
          logp += std::log(f);
        }
      }
      const std::int64_t L = p.extent();
      const std::int64_t observed = bySequences ? p.seqCount : p.support;
      key.assign(reinterpret_cast<const char*>(&logp), sizeof logp);
      key.append(reinterpret_cast<const char*>(&L), sizeof L);
      key.append(reinterpret_cast<const char*>(&observed), sizeof observed);
      auto [it, added] = seen.emplace(key, keys.size());
      if (added) keys.push_back(Key{logp, L, observed});
      keyOf[index] = it->second;
    }
  }
  std::vector<std::pair<double, double>> scored(keys.size());  // expected, log P
  const unsigned workers =
      keys.size() < 64 ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::atomic<std::size_t> nextKey{0};
  auto work = [&]() {
    std::vector<QGroup> groups;
    for (std::size_t index; (index = nextKey.fetch_add(1)) < keys.size();) {
      const auto [logp, L, observed] = keys[index];
      double expected = 0, logP = 0;
      const double prob = std::exp(logp);
      if (bySequences) {
        groups.clear();
        const double log1mp = std::log1p(-std::min(prob, 1.0));
        for (auto [len, count] : byLength) {
          const std::int64_t windows = std::max<std::int64_t>(0, len - L + 1);
          const double q = windows == 0 ? 0.0 : -std::expm1(static_cast<double>(windows) * log1mp);
          groups.push_back(QGroup{prob >= 1 && windows > 0 ? 1.0 : q, count});
          expected += static_cast<double>(count) * groups.back().q;
        }
        logP = LogPoissonBinomialTail(groups, observed);
      } else {
        std::int64_t windows = 0;
        for (auto [len, count] : byLength)
          windows += count * std::max<std::int64_t>(0, len - L + 1);
        expected = prob * static_cast<double>(windows);
        logP = LogPoissonTail(expected, observed);
      }
      scored[index] = {expected, logP};
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  for (std::size_t index = 0; index < count; ++index) {
    Pattern& p = results.patterns[index];
    const std::int64_t L = p.extent();
    p.expected = scored[keyOf[index]].first;
    p.log10P = scored[keyOf[index]].second / std::log(10.0);
    // Patterns of this shape: symbols^m, times the places of the m - 2 inner fixed positions.
    const double m = p.fixed;
    double logShapes = m * std::log10(std::max(symbols, 1.0));
    if (p.fixed >= 2) {
      const double n = static_cast<double>(L - 2), r = m - 2;
      logShapes += (LogGamma(n + 1) - LogGamma(r + 1) - LogGamma(n - r + 1)) / std::log(10.0);
    }
    p.log10E = p.log10P + logShapes;
  }
}

int RankAndGroup(Results& results, bool bySequences) {
  std::vector<Pattern>& ps = results.patterns;
  std::vector<std::size_t> order(ps.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const Pattern &a = ps[x], &b = ps[y];
    if (a.log10E != b.log10E) return a.log10E < b.log10E;
    const std::int64_t sa = bySequences ? a.seqCount : a.support;
    const std::int64_t sb = bySequences ? b.seqCount : b.support;
    return sa > sb;
  });
  std::vector<Pattern> sorted;
  sorted.reserve(ps.size());
  for (std::size_t i : order) sorted.push_back(std::move(ps[i]));
  ps = std::move(sorted);
  for (std::size_t i = 0; i < ps.size(); ++i) ps[i].rank = static_cast<int>(i + 1);

  // Every site, by sequence and start, to find the sites a site overlaps. A pattern is judged
  // only against patterns with at least as many sites, so the sites go into buckets by their
  // pattern's site count and a pattern looks only into its own bucket and those above.
  struct Entry {
    std::int32_t seq, start, end, pattern;
  };
  constexpr std::size_t kBuckets = 8;
  std::vector<std::size_t> siteCounts;
  siteCounts.reserve(ps.size());
  for (const Pattern& p : ps) siteCounts.push_back(p.siteCount);
  std::sort(siteCounts.begin(), siteCounts.end());
  std::vector<std::size_t> bounds;
  for (std::size_t b = 1; b < kBuckets && !siteCounts.empty(); ++b) {
    bounds.push_back(siteCounts[siteCounts.size() * b / kBuckets]);
  }
  auto bucketOf = [&bounds](std::size_t sites) {
    return static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), sites) -
                                    bounds.begin());
  };
  std::vector<std::vector<Entry>> buckets(kBuckets);
  std::vector<std::int32_t> maxExtent(kBuckets, 1);  // per bucket: how far back to look
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const std::size_t b = bucketOf(ps[i].siteCount);
    maxExtent[b] = std::max(maxExtent[b], static_cast<std::int32_t>(ps[i].extent()));
    std::vector<Entry>& bucket = buckets[b];
    for (std::size_t s = 0; s < ps[i].siteCount; ++s) {
      const Site& site = results.sites[ps[i].firstSite + s];
      bucket.push_back(Entry{site.seq, site.start, site.start + ps[i].extent() - 1,
                             static_cast<std::int32_t>(i)});
    }
  }
  const auto byPlace = [](const Entry& a, const Entry& b) {
    return a.seq != b.seq ? a.seq < b.seq : a.start < b.start;
  };
  for (std::vector<Entry>& bucket : buckets) std::sort(bucket.begin(), bucket.end(), byPlace);

  // Groups as a union-find forest, smaller index (better rank) as root.
  struct Forest {
    std::vector<std::int32_t> parent;
    explicit Forest(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    std::int32_t Find(std::int32_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    }
    void Join(std::int32_t x, std::int32_t y) {
      const std::int32_t rx = Find(x), ry = Find(y);
      if (rx != ry) parent[std::max(rx, ry)] = std::min(rx, ry);
    }
  };
  // Each pattern's relations are found apart from the others', so the patterns are shared out
  // among threads. Each thread joins what it finds in a forest of its own (a list of related
  // pairs grows with the square of the patterns on dense families); the forests are joined
  // afterwards, and connectivity does not depend on the order of joining.
  const std::size_t count = ps.size();
  const unsigned workers =
      count < 256 ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<Forest> related(workers, Forest(count));
  std::atomic<std::size_t> nextPattern{0};
  auto work = [&](unsigned w) {
    std::vector<std::int32_t> hits(count, 0), lastSite(count, -1), touched;
    std::int32_t siteStamp = 0;
    constexpr std::size_t kChunk = 16;
    for (std::size_t begin; (begin = nextPattern.fetch_add(kChunk)) < count;) {
      for (std::size_t i = begin; i < std::min(count, begin + kChunk); ++i) {
        const Pattern& a = ps[i];
        touched.clear();
        for (std::size_t s = 0; s < a.siteCount; ++s) {
          if (++siteStamp == INT32_MAX) {
            std::fill(lastSite.begin(), lastSite.end(), -1);
            siteStamp = 0;
          }
          const Site& site = results.sites[a.firstSite + s];
          const std::int32_t end = site.start + a.extent() - 1;
          for (std::size_t b = bucketOf(a.siteCount); b < kBuckets; ++b) {
            const std::vector<Entry>& bucket = buckets[b];
            // Sites that start up to the bucket's longest extent before this one may overlap it.
            const Entry probe{site.seq, site.start - maxExtent[b] + 1, 0, 0};
            for (auto it = std::lower_bound(bucket.begin(), bucket.end(), probe, byPlace);
                 it != bucket.end() && it->seq == site.seq && it->start <= end; ++it) {
              if (it->end < site.start || it->pattern == static_cast<std::int32_t>(i)) continue;
              if (lastSite[it->pattern] == siteStamp) continue;
              lastSite[it->pattern] = siteStamp;
              if (hits[it->pattern]++ == 0) touched.push_back(it->pattern);
            }
          }
        }
        // Judged from the side with fewer sites; equal counts from both sides.
        for (std::int32_t b : touched) {
          if (ps[b].siteCount >= a.siteCount &&
              2 * static_cast<std::int64_t>(hits[b]) >= static_cast<std::int64_t>(a.siteCount)) {
            related[w].Join(static_cast<std::int32_t>(i), b);
          }
          hits[b] = 0;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work, w);
  work(0);
  for (std::thread& t : threads) t.join();
  Forest& groups = related[0];
  for (unsigned w = 1; w < workers; ++w) {
    for (std::size_t x = 0; x < count; ++x) {
      const auto i = static_cast<std::int32_t>(x);
      groups.Join(i, related[w].Find(i));
    }
  }
  // Roots are the smallest index of their group, the best rank: number families in rank order.
  std::vector<int> familyOf(ps.size(), 0);
  int families = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const std::int32_t r = groups.Find(static_cast<std::int32_t>(i));
    if (familyOf[r] == 0) familyOf[r] = ++families;
    ps[i].family = familyOf[r];
  }
  return families;
}

}  // namespace vreport
