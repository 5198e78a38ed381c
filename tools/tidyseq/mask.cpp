#include "mask.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tidyseq {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Lowers seq[offset + i] wherever the running sum of depth[0..i] is positive: each masked
// stretch [a, b) adds 1 at a and takes it away at b.
std::size_t LowerMarked(std::string& seq, std::size_t offset, const std::vector<int>& depth) {
  std::size_t masked = 0;
  int open = 0;
  for (std::size_t i = 0; i + 1 < depth.size(); ++i) {
    open += depth[i];
    if (open > 0) {
      seq[offset + i] = Lower(seq[offset + i]);
      ++masked;
    }
  }
  return masked;
}

// --- DUST --------------------------------------------------------------------------------
// A stretch x of l triplets scores S(x) = sum over triplets t of c_t (c_t - 1) / 2, divided by
// l - 1. x is perfect when 10 S(x) exceeds the threshold and no stretch inside x scores more.
// Every perfect stretch no longer than the window is masked.
constexpr int kDustWindow = 64;
constexpr int kDustThreshold = 20;
constexpr int kDustMaxTriplets = kDustWindow - 2;

int NucleotideCode(char c) {
  switch (Upper(c)) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T':
    case 'U': return 3;
    default: return -1;
  }
}

struct Score {  // num / den, den >= 1
  std::int64_t num = 0;
  std::int64_t den = 1;
  bool Below(const Score& o) const { return num * o.den < o.num * den; }
};

std::size_t DustRun(std::string& seq, std::size_t from, std::size_t to) {
  std::size_t n = to - from;
  if (n < 3) return 0;
  std::size_t m = n - 2;  // triplets
  std::vector<std::uint8_t> t(m);
  for (std::size_t k = 0; k < m; ++k)
    t[k] = static_cast<std::uint8_t>(16 * NucleotideCode(seq[from + k]) +
                                     4 * NucleotideCode(seq[from + k + 1]) +
                                     NucleotideCode(seq[from + k + 2]));
  std::vector<int> depth(n + 1, 0);
  bool any = false;
  // best[j]: the highest score inside triplets [a, a + j]; below: the same for a + 1.
  std::vector<Score> best(kDustMaxTriplets), below(kDustMaxTriplets);
  std::array<std::int64_t, 64> count{};
  for (std::size_t a = m; a-- > 0;) {
    std::size_t last = std::min(m - 1, a + kDustMaxTriplets - 1);
    std::int64_t sum = 0;
    for (std::size_t b = a; b <= last; ++b) {
      std::size_t j = b - a;
      sum += count[t[b]]++;
      Score s;
      if (j >= 1) s = {sum, static_cast<std::int64_t>(j)};
      Score inside;  // the best of [a + 1, b] and [a, b - 1]
      if (j >= 1) {
        inside = below[j - 1];
        if (inside.Below(best[j - 1])) inside = best[j - 1];
      }
      best[j] = s.Below(inside) ? inside : s;
      if (j >= 1 && 10 * s.num > kDustThreshold * s.den && !s.Below(inside)) {
        ++depth[a];
        --depth[b + 3];
        any = true;
      }
    }
    for (std::size_t b = a; b <= last; ++b) count[t[b]] = 0;
    std::swap(best, below);
  }
  return any ? LowerMarked(seq, from, depth) : 0;
}

// --- SEG ---------------------------------------------------------------------------------
// Windows whose compositional complexity (Shannon entropy of the residue counts, in bits) is
// at most the trigger start a segment, which grows over the neighbouring windows at most at
// the extension complexity. The segment is then cut to its least probable stretch, the one
// whose composition class has the smallest probability
//   P = N^-L * L! / prod(n_i!) * N! / prod(r_k!)
// (N = 20 residue kinds, n_i the count of kind i, r_k the number of kinds seen k times); that
// stretch is masked and the pieces cut off are searched again.
constexpr int kSegWindow = 12;
constexpr double kSegTrigger = 2.2;
constexpr double kSegExtension = 2.5;
constexpr int kKinds = 20;

int AminoAcidCode(char c) {
  static constexpr std::string_view kAmino = "ACDEFGHIKLMNPQRSTVWY";
  std::size_t i = kAmino.find(Upper(c));
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

class Seg {
 public:
  Seg(std::string& seq, std::size_t from, std::size_t to) : seq_(seq), from_(from), n_(to - from) {
    for (std::size_t i = 0; i < n_; ++i) code_.push_back(AminoAcidCode(seq[from + i]));
    // Entropy of every window from the counts: log2 W - sum(c log2 c) / W.
    std::array<int, kKinds> count{};
    for (std::size_t i = 0; i < n_; ++i) {
      ++count[code_[i]];
      if (i >= kSegWindow) --count[code_[i - kSegWindow]];
      if (i + 1 >= kSegWindow) {
        double s = 0;
        for (int c : count)
          if (c > 0) s += c * std::log2(c);
        entropy_.push_back(std::log2(kSegWindow) - s / kSegWindow);
      }
    }
    depth_.assign(n_ + 1, 0);
  }

  std::size_t Run() {
    Segment(0, n_);
    return LowerMarked(seq_, from_, depth_);
  }

 private:
  // Searches the windows that lie inside [lo, hi).
  void Segment(std::size_t lo, std::size_t hi) {
    if (hi - lo < kSegWindow) return;
    std::size_t lastWindow = hi - kSegWindow;
    for (std::size_t i = lo; i <= lastWindow; ++i) {
      if (entropy_[i] > kSegTrigger) continue;
      std::size_t left = i;
      while (left > lo && entropy_[left - 1] <= kSegExtension) --left;
      std::size_t right = i;
      while (right < lastWindow && entropy_[right + 1] <= kSegExtension) ++right;
      std::size_t end = right + kSegWindow;
      auto [a, b] = LeastProbable(left, end);
      ++depth_[a];
      --depth_[b];
      Segment(left, a);
      Segment(b, end);
      i = right;
    }
  }

  std::pair<std::size_t, std::size_t> LeastProbable(std::size_t lo, std::size_t hi) {
    std::size_t len = hi - lo;
    std::vector<double> logFact(len + 2, 0.0);
    for (std::size_t k = 1; k < logFact.size(); ++k) logFact[k] = logFact[k - 1] + std::log(k);
    double best = 0;
    std::pair<std::size_t, std::size_t> where{lo, hi};
    bool found = false;
    std::vector<int> kindsSeen(len + 2, 0);  // r_k
    for (std::size_t a = lo; a < hi; ++a) {
      std::array<int, kKinds> count{};
      std::fill(kindsSeen.begin(), kindsSeen.end(), 0);
      kindsSeen[0] = kKinds;
      double sumCounts = 0;               // sum log n_i!
      double sumKinds = logFact[kKinds];  // sum log r_k!
      for (std::size_t b = a; b < hi; ++b) {
        int c = count[code_[b]]++;
        sumCounts += std::log(c + 1);
        sumKinds -= std::log(kindsSeen[c]);
        --kindsSeen[c];
        ++kindsSeen[c + 1];
        sumKinds += std::log(kindsSeen[c + 1]);
        std::size_t l = b - a + 1;
        double logP = -static_cast<double>(l) * std::log(kKinds) + logFact[l] - sumCounts +
                      logFact[kKinds] - sumKinds;
        if (!found || logP < best) {
          best = logP;
          where = {a, b + 1};
          found = true;
        }
      }
    }
    return where;
  }

  std::string& seq_;
  std::size_t from_;
  std::size_t n_;
  std::vector<int> code_;
  std::vector<double> entropy_;
  std::vector<int> depth_;
};

template <typename CodeOf, typename MaskRun>
std::size_t ForEachRun(std::string& seq, CodeOf codeOf, MaskRun maskRun) {
  std::size_t masked = 0;
  std::size_t i = 0;
  while (i < seq.size()) {
    if (codeOf(seq[i]) < 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < seq.size() && codeOf(seq[j]) >= 0) ++j;
    masked += maskRun(seq, i, j);
    i = j;
  }
  return masked;
}

}  // namespace

void AlphabetGuess::Add(std::string_view seq) {
  for (char c : seq) {
    char u = Upper(c);
    if (u == 'A' || u == 'C' || u == 'G' || u == 'T' || u == 'U' || u == 'N') ++nucleotides;
  }
  letters += seq.size();
}

Alphabet AlphabetGuess::Result() const {
  return nucleotides * 10 >= letters * 9 ? Alphabet::kDna : Alphabet::kProtein;
}

std::size_t MaskAmbiguous(std::string& seq, Alphabet alphabet) {
  std::string_view codes = alphabet == Alphabet::kDna ? "NRYSWKMBDHV" : "XBZJUO";
  std::size_t masked = 0;
  for (char& c : seq) {
    if (codes.find(Upper(c)) == std::string_view::npos) continue;
    c = Lower(c);
    ++masked;
  }
  return masked;
}

std::size_t MaskDust(std::string& seq) { return ForEachRun(seq, NucleotideCode, DustRun); }

std::size_t MaskSeg(std::string& seq) {
  return ForEachRun(seq, AminoAcidCode, [](std::string& s, std::size_t from, std::size_t to) {
    return to - from < kSegWindow ? std::size_t{0} : Seg(s, from, to).Run();
  });
}

}  // namespace tidyseq
