// Matching, the syntaxes, the significance model and the families.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <sched.h>
#include <sys/resource.h>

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
    case Element::kClass: return e.Class().members[c] && TakesPart(c, upperOnly);
  }
  return false;
}

// A class's members as they can match, in the order of velmora's text, each once.
std::string LiveMembers(const Element& e, bool upperOnly) {
  std::string out;
  std::bitset<256> seen;
  for (unsigned char c : e.Class().text) {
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

// One trial of the programme: next[j] = f[j] * a + f[j - 1] * b for j in [from, to]; returns
// the largest of `top` and the new cells. Four cells at a time where the processor can: the
// same operations in the same order, so the same bits (no fused multiply-add is allowed), and
// a maximum does not depend on the order it is taken in.
double StepPlain(const double* f, double* next, std::size_t from, std::size_t to, double a,
                 double b, double top) {
  for (std::size_t j = from; j <= to; ++j) {
    next[j] = f[j] * a + f[j - 1] * b;
    top = std::max(top, next[j]);
  }
  return top;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) double StepWide(const double* f, double* next, std::size_t from,
                                                std::size_t to, double a, double b, double top) {
  const __m256d va = _mm256_set1_pd(a), vb = _mm256_set1_pd(b);
  __m256d most = _mm256_set1_pd(top);
  std::size_t j = from;
  for (; j + 3 <= to; j += 4) {
    const __m256d cell = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(f + j), va),
                                       _mm256_mul_pd(_mm256_loadu_pd(f + j - 1), vb));
    _mm256_storeu_pd(next + j, cell);
    most = _mm256_max_pd(cell, most);  // like std::max(most, cell), a NaN cell included
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, most);
  for (double lane : lanes) top = std::max(top, lane);
  return StepPlain(f, next, j, to, a, b, top);
}
#endif

double Step(const double* f, double* next, std::size_t from, std::size_t to, double a, double b,
            double top) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return StepWide(f, next, from, to, a, b, top);
#endif
  return StepPlain(f, next, from, to, a, b, top);
}

}  // namespace

namespace {

// Threads that wait for work between calls of RunOnThreads.
class Crew {
 public:
  // Jobs that found no thread run on the calling thread after job(0).
  void Run(unsigned n, const std::function<void(unsigned)>& job) {
    if (n <= 1) {
      job(0);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned together = Grow(n);
    job_ = &job;
    wanted_ = together;
    left_ = together - 1;
    ++generation_;
    lock.unlock();
    start_.notify_all();
    job(0);
    for (unsigned id = together; id < n; ++id) job(id);
    lock.lock();
    done_.wait(lock, [this] { return left_ == 0; });
    job_ = nullptr;
  }

  unsigned AtHand(unsigned n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Grow(n);
  }

 private:
  // Starts threads for up to n jobs at once, as many as can be had (a memory cap may refuse
  // their stacks); how many jobs can run at once. Called with the mutex held.
  unsigned Grow(unsigned n) {
    while (threads_.size() + 1 < n) {
      const auto id = static_cast<unsigned>(threads_.size() + 1);
      try {
        // A thread takes the jobs of the generations after the one it was started in.
        threads_.emplace_back([this, id, from = generation_] { Wait(id, from); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return std::min(n, static_cast<unsigned>(threads_.size()) + 1);
  }

  void Wait(unsigned id, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      start_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (id >= wanted_) continue;
      const std::function<void(unsigned)>* job = job_;
      lock.unlock();
      (*job)(id);
      lock.lock();
      if (--left_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned wanted_ = 0, left_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace

unsigned Workers() {
  static const unsigned cores = [] {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
      return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return std::thread::hardware_concurrency();
  }();
  // Under an address-space cap (ulimit -v) each thread's stack and heap count against it:
  // so much of the cap per thread, so that a report that fits on one thread does not fail.
  constexpr unsigned long long kCapPerThread = 256ull << 20;
  unsigned capped = cores;
  rlimit cap;
  if (getrlimit(RLIMIT_AS, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY) {
    capped =
        static_cast<unsigned>(std::min<unsigned long long>(cores, cap.rlim_cur / kCapPerThread));
  }
  return std::clamp(capped, 1u, 16u);
}

namespace {

Crew& TheCrew() {
  // Never destroyed: its threads wait until the process ends.
  static Crew* const crew = new Crew;
  return *crew;
}

}  // namespace

void RunOnThreads(unsigned n, const std::function<void(unsigned)>& job) { TheCrew().Run(n, job); }

unsigned ThreadsAtHand(unsigned n) { return TheCrew().AtHand(n); }

namespace {

constexpr std::size_t kClasses = 1 << 16;
// Filled under the lock, read without it: a number is handed out only once its class is in.
std::array<std::atomic<const ClassDef*>, kClasses>& ClassTable() {
  static std::array<std::atomic<const ClassDef*>, kClasses> table{};
  return table;
}

}  // namespace

std::int32_t InternClass(std::string_view text) {
  // Each thread remembers what it has seen; the shared table is locked only for the rest.
  thread_local std::unordered_map<std::string, std::int32_t> seen;
  const std::string key(text);
  if (auto it = seen.find(key); it != seen.end()) return it->second;
  static std::mutex lock;
  static std::unordered_map<std::string, std::int32_t> numbers;
  static std::vector<std::unique_ptr<ClassDef>> made;
  const std::lock_guard<std::mutex> hold(lock);
  auto [it, added] = numbers.emplace(key, static_cast<std::int32_t>(made.size()));
  if (added) {
    if (made.size() == kClasses) {
      numbers.erase(it);
      return -1;
    }
    made.push_back(std::make_unique<ClassDef>(ClassDef{key, {}}));
    for (unsigned char m : key) made.back()->members.set(m);
    ClassTable()[made.size() - 1].store(made.back().get(), std::memory_order_release);
  }
  return seen[key] = it->second;
}

const ClassDef& ClassNumbered(std::uint16_t number) {
  return *ClassTable()[number].load(std::memory_order_acquire);
}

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
      const std::int32_t number = InternClass(text.substr(i + 1, close - i - 1));
      if (number < 0) return false;
      e.klass = static_cast<std::uint16_t>(number);
      i = close;
    } else if (c == ']' || c == ' ' || c == '\t') {
      return false;
    } else {
      e.kind = Element::kChar;
      e.c = static_cast<unsigned char>(c);
    }
    out.push_back(e);
  }
  out.shrink_to_fit();  // a results file holds many long patterns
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

void Matcher::Set(const Pattern& p, bool upperOnly) {
  // Per -u: the characters that may stand under a fixed position.
  static const std::array<std::bitset<256>, 2> kTakePart = [] {
    std::array<std::bitset<256>, 2> t;
    for (int c = 0; c < 256; ++c) {
      t[0][static_cast<std::size_t>(c)] = TakesPart(static_cast<unsigned char>(c), false);
      t[1][static_cast<std::size_t>(c)] = TakesPart(static_cast<unsigned char>(c), true);
    }
    return t;
  }();
  const std::bitset<256>& take = kTakePart[upperOnly ? 1 : 0];
  masks_.resize(p.elements.size());
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    const Element& e = p.elements[i];
    std::bitset<256>& mask = masks_[i];
    switch (e.kind) {
      case Element::kDot: mask.set(); break;
      case Element::kChar:
        mask.reset();
        mask[e.c] = take[e.c];
        break;
      case Element::kClass: mask = e.Class().members & take; break;
    }
  }
}

void FindSites(const Pattern& p, const Sequences& seqs, bool upperOnly, std::vector<Site>& out) {
  thread_local Matcher matcher;
  matcher.Set(p, upperOnly);
  const std::size_t n = p.elements.size();
  for (std::size_t s = 0; s < seqs.size(); ++s) {
    const std::string& text = seqs.texts[s];
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
      if (matcher.At(text, i)) {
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
      const auto from = static_cast<std::size_t>(lo) + 1, to = static_cast<std::size_t>(hi) + 1;
      const double top = Step(f.data(), next.data(), from, to, a, b, absorbed);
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
            if (e.Class().members[c] && TakesPart(static_cast<unsigned char>(c), upperOnly)) {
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
  const unsigned workers = keys.size() < 64 ? 1u : Workers();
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
  RunOnThreads(workers, [&](unsigned) { work(); });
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

  const std::size_t count = ps.size();
  std::vector<std::int32_t> sitesOf(count);
  for (std::size_t i = 0; i < count; ++i) sitesOf[i] = static_cast<std::int32_t>(ps[i].siteCount);

  // Sites in one coordinate: sequences end to end, each as long as its furthest site reaches,
  // so that sites of different sequences never overlap.
  std::size_t sequences = 0;
  std::int32_t maxExtent = 1;
  for (const Pattern& p : ps) {
    maxExtent = std::max(maxExtent, static_cast<std::int32_t>(p.extent()));
    for (std::size_t s = 0; s < p.siteCount; ++s) {
      sequences =
          std::max(sequences, static_cast<std::size_t>(results.sites[p.firstSite + s].seq) + 1);
    }
  }
  std::vector<std::int64_t> offset(sequences + 1, 0);
  for (const Pattern& p : ps) {
    for (std::size_t s = 0; s < p.siteCount; ++s) {
      const Site& site = results.sites[p.firstSite + s];
      std::int64_t& reach = offset[static_cast<std::size_t>(site.seq) + 1];
      reach = std::max<std::int64_t>(reach, site.start + p.extent());
    }
  }
  for (std::size_t s = 0; s < sequences; ++s) offset[s + 1] += offset[s];
  const auto span = static_cast<std::size_t>(offset[sequences]);

  // Many patterns share a site's interval (on a dense family a hundred or more): the work is
  // done on distinct intervals, numbered in order of start and extent. The sites go in that
  // order by two counting sorts, the first by extent, which is the pattern's (so it sorts the
  // patterns), the second by start; the patterns with a site at an interval are then a run.
  std::vector<std::int32_t> extentOf(count);
  for (std::size_t i = 0; i < count; ++i) extentOf[i] = static_cast<std::int32_t>(ps[i].extent());
  std::vector<std::int32_t> byExtent(count);
  {
    std::vector<std::uint32_t> extentBegin(static_cast<std::size_t>(maxExtent) + 2, 0);
    for (std::int32_t x : extentOf) ++extentBegin[static_cast<std::size_t>(x) + 1];
    for (std::size_t x = 1; x < extentBegin.size(); ++x) extentBegin[x] += extentBegin[x - 1];
    for (std::size_t i = 0; i < count; ++i) {
      byExtent[extentBegin[static_cast<std::size_t>(extentOf[i])]++] = static_cast<std::int32_t>(i);
    }
  }
  std::vector<std::uint32_t> byStart(span + 1, 0);
  auto placeOf = [&](const Site& site) {
    return static_cast<std::size_t>(offset[static_cast<std::size_t>(site.seq)] + site.start);
  };
  for (const Pattern& p : ps) {
    for (std::size_t s = 0; s < p.siteCount; ++s) {
      ++byStart[placeOf(results.sites[p.firstSite + s]) + 1];
    }
  }
  for (std::size_t g = 0; g < span; ++g) byStart[g + 1] += byStart[g];
  std::vector<std::int32_t> at(byStart[span]);  // patterns, by their sites' intervals
  for (std::int32_t i : byExtent) {
    const Pattern& p = ps[static_cast<std::size_t>(i)];
    for (std::size_t s = 0; s < p.siteCount; ++s) {
      at[byStart[placeOf(results.sites[p.firstSite + s])]++] = i;
    }
  }
  std::vector<std::int32_t>().swap(byExtent);
  // Now byStart[g] is where the sites that start at g end.
  std::vector<std::int64_t> first, last;  // per interval, in the one coordinate
  std::vector<std::uint32_t> atBegin;
  // At most one per site; only what is used is touched.
  first.reserve(at.size());
  last.reserve(at.size());
  atBegin.reserve(at.size() + 1);
  for (std::size_t g = 0, e = 0; g < span; ++g) {
    while (e < byStart[g]) {
      const std::int32_t extent = extentOf[static_cast<std::size_t>(at[e])];
      atBegin.push_back(static_cast<std::uint32_t>(e));
      first.push_back(static_cast<std::int64_t>(g));
      last.push_back(static_cast<std::int64_t>(g) + extent - 1);
      while (e < byStart[g] && extentOf[static_cast<std::size_t>(at[e])] == extent) ++e;
    }
  }
  atBegin.push_back(static_cast<std::uint32_t>(at.size()));
  const std::size_t intervals = first.size();
  std::vector<std::uint32_t>().swap(byStart);
  // Each pattern's intervals, in order of start.
  std::vector<std::uint32_t> ownBegin(count + 1, 0);
  for (std::size_t i = 0; i < count; ++i)
    ownBegin[i + 1] = ownBegin[i] + static_cast<std::uint32_t>(sitesOf[i]);
  std::vector<std::uint32_t> own(ownBegin[count]);
  {
    std::vector<std::uint32_t> fill(ownBegin.begin(), ownBegin.end() - 1);
    for (std::size_t v = 0; v < intervals; ++v) {
      for (std::uint32_t e = atBegin[v]; e < atBegin[v + 1]; ++e) {
        own[fill[static_cast<std::size_t>(at[e])]++] = static_cast<std::uint32_t>(v);
      }
    }
  }
  // The intervals that overlap an interval start at most the longest extent before it.
  std::vector<std::uint32_t> windowFrom(intervals);
  for (std::size_t u = 0, from = 0; u < intervals; ++u) {
    while (first[from] < first[u] - maxExtent + 1) ++from;
    windowFrom[u] = static_cast<std::uint32_t>(from);
  }
  auto forNear = [&](std::uint32_t u, auto&& take) {
    for (std::size_t v = windowFrom[u]; v < intervals && first[v] <= last[u]; ++v) {
      if (last[v] >= first[u]) take(static_cast<std::uint32_t>(v));
    }
  };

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
  // Sites of `a` that overlap a site of `b`: both patterns' intervals are in order of start.
  auto overlapping = [&](std::int32_t a, std::int32_t b) {
    const std::uint32_t* ub = own.data() + ownBegin[b];
    const std::uint32_t nb = ownBegin[b + 1] - ownBegin[b];
    const std::int64_t extentB = ps[b].extent();
    std::int64_t hits = 0;
    std::uint32_t j = 0;
    for (std::uint32_t e = ownBegin[a]; e < ownBegin[a + 1] && j < nb; ++e) {
      const std::uint32_t u = own[e];
      while (j < nb && first[ub[j]] < first[u] - extentB + 1) ++j;
      if (j < nb && first[ub[j]] <= last[u]) ++hits;
    }
    return hits;
  };
  // Judged from the side with fewer sites; equal counts from both sides.
  auto related = [&](std::int32_t a, std::int32_t b) {
    if (sitesOf[a] > sitesOf[b]) std::swap(a, b);
    if (2 * overlapping(a, b) >= sitesOf[a]) return true;
    return sitesOf[a] == sitesOf[b] && 2 * overlapping(b, a) >= sitesOf[b];
  };

  // Connectivity is all that is asked, and a pair already connected needs no test. A first
  // pass joins most of what is related cheaply: each pattern is tested directly against a few
  // patterns of other groups that overlap its first sites. Then the full pass below, exact,
  // passes over whole groups. The first pass runs on several threads, each joining in a forest
  // of its own begun from what is joined so far, the forests joined afterwards; a thread knows
  // only its own joins, so a second round, begun from all of them, joins most of the rest.
  Forest joined(count);
  bool oneFamily = false;
  for (int round = 0; round < 2; ++round) {
    constexpr int kTries = 6, kSites = 3;
    constexpr std::uint32_t kPerInterval = 16;
    const unsigned workers = count < 256 ? 1u : Workers();
    std::vector<Forest> found(workers, Forest(0));
    std::vector<std::vector<std::uint32_t>> triedFor(workers);
    ParallelBlocks(count, 64, workers, [&](std::size_t from, std::size_t to, unsigned w) {
      Forest& mine = found[w];
      std::vector<std::uint32_t>& tried = triedFor[w];
      if (tried.empty()) {
        mine = joined;
        tried.assign(count, UINT32_MAX);
      }
      for (std::size_t i = from; i < to; ++i) {
        const auto a = static_cast<std::int32_t>(i);
        int tries = 0;
        for (std::uint32_t e = ownBegin[i];
             e < ownBegin[i + 1] && e < ownBegin[i] + kSites && tries < kTries; ++e) {
          forNear(own[e], [&](std::uint32_t v) {
            // Not always the same few of a crowded interval.
            const std::uint32_t size = atBegin[v + 1] - atBegin[v];
            for (std::uint32_t k = 0; k < std::min(size, kPerInterval) && tries < kTries; ++k) {
              const std::int32_t b = at[atBegin[v] + (k + static_cast<std::uint32_t>(i)) % size];
              const std::int32_t rb = mine.Find(b);
              if (rb == mine.Find(a) || tried[static_cast<std::size_t>(rb)] == i) continue;
              tried[static_cast<std::size_t>(rb)] = static_cast<std::uint32_t>(i);
              ++tries;
              if (related(a, b)) mine.Join(a, b);
            }
          });
          if (tries == 0) break;  // all around it already joined
        }
      }
    });
    for (Forest& f : found) {
      if (f.parent.empty()) continue;
      for (std::size_t x = 0; x < count; ++x) {
        const auto i = static_cast<std::int32_t>(x);
        joined.Join(i, f.Find(i));
      }
    }
    oneFamily = true;
    for (std::size_t i = 0; i < count && oneFamily; ++i) {
      oneFamily = joined.Find(static_cast<std::int32_t>(i)) == 0;
    }
    if (oneFamily) break;
  }
  // Roots are the smallest index of their group, the best rank: number families in rank order.
  auto number = [&](Forest& groupsOf) {
    std::vector<int> familyOf(ps.size(), 0);
    int families = 0;
    for (std::size_t i = 0; i < ps.size(); ++i) {
      const std::int32_t r = groupsOf.Find(static_cast<std::int32_t>(i));
      if (familyOf[r] == 0) familyOf[r] = ++families;
      ps[i].family = familyOf[r];
    }
    return families;
  };
  // Once all are one family nothing is left to find (a dense family often is).
  if (oneFamily) return number(joined);
  // Each interval's patterns by group, and within a group by site count, most first.
  std::vector<std::int32_t> rootOf(count);
  for (std::size_t i = 0; i < count; ++i) rootOf[i] = joined.Find(static_cast<std::int32_t>(i));
  struct Group {
    std::int32_t root;
    std::uint32_t begin, end;  // into `at`
  };
  // Built in blocks of intervals on several threads, each block's lists then put end to end.
  constexpr std::size_t kBlock = 4096;
  const std::size_t blocks = (intervals + kBlock - 1) / kBlock;
  auto joinBlocks = [&](auto& parts, std::vector<std::uint32_t>& begins, auto& whole) {
    std::size_t total = 0;
    for (auto& part : parts) total += part.size();
    whole.clear();
    whole.reserve(total);
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto base = static_cast<std::uint32_t>(whole.size());
      for (std::size_t v = b * kBlock; v < std::min(intervals, (b + 1) * kBlock); ++v) {
        begins[v + 1] += base;
      }
      whole.insert(whole.end(), parts[b].begin(), parts[b].end());
      std::vector<std::decay_t<decltype(parts[b][0])>>().swap(parts[b]);
    }
  };
  std::vector<std::uint32_t> groupBegin(intervals + 1, 0);
  std::vector<Group> groups;
  {
    std::vector<std::vector<Group>> parts(blocks);
    ParallelBlocks(intervals, kBlock, Workers(), [&](std::size_t from, std::size_t to, unsigned) {
      std::vector<Group>& part = parts[from / kBlock];
      for (std::size_t v = from; v < to; ++v) {
        std::sort(at.begin() + atBegin[v], at.begin() + atBegin[v + 1],
                  [&](std::int32_t x, std::int32_t y) {
                    if (rootOf[x] != rootOf[y]) return rootOf[x] < rootOf[y];
                    if (sitesOf[x] != sitesOf[y]) return sitesOf[x] > sitesOf[y];
                    return x < y;
                  });
        for (std::uint32_t e = atBegin[v]; e < atBegin[v + 1]; ++e) {
          if (e == atBegin[v] || rootOf[at[e]] != rootOf[at[e - 1]]) {
            part.push_back(Group{rootOf[at[e]], e, e});
          }
          part.back().end = e + 1;
        }
        groupBegin[v + 1] = static_cast<std::uint32_t>(part.size());
      }
    });
    joinBlocks(parts, groupBegin, groups);
  }
  // Per interval, the groups of the intervals that overlap it, each once, with the most sites
  // any of its patterns has there.
  struct Reach {
    std::int32_t root, sites;
  };
  std::vector<std::uint32_t> reachBegin(intervals + 1, 0);
  std::vector<Reach> reach;
  {
    // Most windows hold one group only (a family is usually all that is at a place): runs of
    // intervals of one and the same group, each with the most sites from it to the run's end,
    // answer those without a look at each interval. The most sites of a run's rest can be more
    // than the window's, which only makes the filter below let more through.
    std::vector<std::uint32_t> runEnd(intervals + 1, 0);
    std::vector<std::int32_t> runSites(intervals + 1, 0);
    runEnd[intervals] = static_cast<std::uint32_t>(intervals);
    for (std::size_t v = intervals; v-- > 0;) {
      if (groupBegin[v + 1] - groupBegin[v] != 1) {
        runEnd[v] = static_cast<std::uint32_t>(v);  // in no run
        continue;
      }
      const Group& group = groups[groupBegin[v]];
      runSites[v] = sitesOf[at[group.begin]];
      runEnd[v] = static_cast<std::uint32_t>(v + 1);
      if (runEnd[v + 1] > v + 1 && groups[groupBegin[v + 1]].root == group.root) {
        runEnd[v] = runEnd[v + 1];
        runSites[v] = std::max(runSites[v], runSites[v + 1]);
      }
    }
    std::vector<std::vector<Reach>> parts(blocks);
    // Per worker and group: the interval it was last seen for, and where.
    std::vector<std::vector<std::uint32_t>> seenFor(Workers()), seenAt(Workers());
    ParallelBlocks(intervals, kBlock, Workers(), [&](std::size_t from, std::size_t to, unsigned w) {
      if (seenFor[w].empty()) {
        seenFor[w].assign(count, UINT32_MAX);
        seenAt[w].assign(count, 0);
      }
      std::vector<Reach>& part = parts[from / kBlock];
      for (auto u = static_cast<std::uint32_t>(from); u < to; ++u) {
        const std::uint32_t begin = windowFrom[u];
        const auto end = static_cast<std::uint32_t>(
            std::upper_bound(first.begin() + begin, first.end(), last[u]) - first.begin());
        if (runEnd[begin] >= end) {
          part.push_back(Reach{groups[groupBegin[begin]].root, runSites[begin]});
          reachBegin[u + 1] = static_cast<std::uint32_t>(part.size());
          continue;
        }
        forNear(u, [&](std::uint32_t v) {
          for (std::uint32_t g = groupBegin[v]; g < groupBegin[v + 1]; ++g) {
            const std::int32_t r = groups[g].root, sites = sitesOf[at[groups[g].begin]];
            const auto slot = static_cast<std::size_t>(r);
            if (seenFor[w][slot] == u) {
              Reach& seen = part[seenAt[w][slot]];
              seen.sites = std::max(seen.sites, sites);
            } else {
              seenFor[w][slot] = u;
              seenAt[w][slot] = static_cast<std::uint32_t>(part.size());
              part.push_back(Reach{r, sites});
            }
          }
        });
        reachBegin[u + 1] = static_cast<std::uint32_t>(part.size());
      }
    });
    joinBlocks(parts, reachBegin, reach);
  }

  // The full pass: for each pattern, the patterns with at least as many sites that overlap
  // its sites and are not yet connected to it. Only a group that overlaps at least half of the
  // pattern's sites can hold a related pattern, so groups are counted first and patterns only
  // in the groups that pass. Each pattern's relations are found apart from the others', so the
  // patterns are shared out among threads; each thread joins what it finds in a forest of its
  // own, begun from the first pass's, and the forests are joined afterwards: connectivity does
  // not depend on the order of joining.
  const unsigned workers = count < 256 ? 1u : Workers();
  std::vector<Forest> forests(workers, joined);
  std::atomic<std::size_t> nextPattern{0};
  auto work = [&](unsigned w) {
    Forest& mine = forests[w];
    std::vector<std::int32_t> hits(count, 0), touched;
    std::vector<std::uint32_t> lastSite(count, 0), candidate(count, 0);
    std::uint32_t siteStamp = 0, patternStamp = 0;
    auto nextStamp = [&]() {
      if (++siteStamp == 0) {
        std::fill(lastSite.begin(), lastSite.end(), 0);
        siteStamp = 1;
      }
    };
    constexpr std::size_t kChunk = 16;
    for (std::size_t begin; (begin = nextPattern.fetch_add(kChunk)) < count;) {
      for (std::size_t i = begin; i < std::min(count, begin + kChunk); ++i) {
        const auto a = static_cast<std::int32_t>(i);
        const std::int32_t sitesA = sitesOf[i];
        const std::int32_t rootA = mine.Find(a);
        if (++patternStamp == 0) {
          std::fill(candidate.begin(), candidate.end(), 0);
          patternStamp = 1;
        }
        // Groups first: the sites of `a` each group overlaps.
        touched.clear();
        for (std::uint32_t e = ownBegin[a]; e < ownBegin[a + 1]; ++e) {
          nextStamp();
          const std::uint32_t u = own[e];
          for (std::uint32_t n = reachBegin[u]; n < reachBegin[u + 1]; ++n) {
            if (reach[n].sites < sitesA) continue;
            const std::int32_t r = mine.Find(reach[n].root);
            if (r == rootA || lastSite[r] == siteStamp) continue;
            lastSite[r] = siteStamp;
            if (hits[r]++ == 0) touched.push_back(r);
          }
        }
        bool any = false;
        for (std::int32_t r : touched) {
          if (2 * static_cast<std::int64_t>(hits[r]) >= sitesA) {
            candidate[r] = patternStamp;
            any = true;
          }
          hits[r] = 0;
        }
        if (!any) continue;
        // Then the patterns of the groups that passed.
        touched.clear();
        for (std::uint32_t e = ownBegin[a]; e < ownBegin[a + 1]; ++e) {
          nextStamp();
          forNear(own[e], [&](std::uint32_t v) {
            for (std::uint32_t g = groupBegin[v]; g < groupBegin[v + 1]; ++g) {
              const Group& group = groups[g];
              if (sitesOf[at[group.begin]] < sitesA) continue;
              if (candidate[mine.Find(group.root)] != patternStamp) continue;
              for (std::uint32_t k = group.begin; k < group.end; ++k) {
                const std::int32_t b = at[k];
                if (sitesOf[b] < sitesA) break;
                if (lastSite[b] == siteStamp) continue;
                lastSite[b] = siteStamp;
                if (hits[b]++ == 0) touched.push_back(b);
              }
            }
          });
        }
        for (std::int32_t b : touched) {
          if (2 * static_cast<std::int64_t>(hits[b]) >= sitesA) mine.Join(a, b);
          hits[b] = 0;
        }
      }
    }
  };
  RunOnThreads(workers, work);
  Forest& groupsOf = forests[0];
  for (unsigned w = 1; w < workers; ++w) {
    for (std::size_t x = 0; x < count; ++x) {
      const auto i = static_cast<std::int32_t>(x);
      groupsOf.Join(i, forests[w].Find(i));
    }
  }
  return number(groupsOf);
}

}  // namespace vreport
