#include "scan/seed_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/diagnosis.h"
#include "base/flags.h"
#include "base/progress.h"
#include "base/scratch.h"
#include "base/threads.h"
#include "brackets/brackets.h"
#include "input/offset_lists.h"
#include "input/sequence_store.h"
#include "pattern/offset_stack.h"
#include "pattern/pattern_writer.h"
#include "pattern/samples.h"
#include "scan/gather_kernels.h"
#include "scan/overlap.h"
#include "scan/pair_bound.h"
#include "velm/die.h"

namespace velmora {
namespace {

using velm::CHAR;

// Loading, the offset lists and the scan are one phase and its largest allocations.
constexpr const char* kOutOfMemoryWhere = "GenerateSampleList()";

// The symbols filled at one position, walked in ascending order: for (s = First(); s < kEnd;
// s = Next(s)).
class SlotSet {
 public:
  static constexpr std::size_t kEnd = velm::kSymbolCount;

  void Set(std::size_t slot) { words_[slot / 64] |= std::uint64_t{1} << (slot % 64); }
  void Reset() { words_.fill(0); }
  std::size_t First() const { return From(0, words_[0]); }
  std::size_t Next(std::size_t slot) const {
    const std::size_t w = slot / 64;
    const std::size_t bit = slot % 64;
    // The word's bits above `slot`; shifting by 64 would be undefined.
    const std::uint64_t rest = bit == 63 ? 0 : words_[w] & (~std::uint64_t{0} << (bit + 1));
    return From(w, rest);
  }

 private:
  std::size_t From(std::size_t w, std::uint64_t bits) const {
    while (bits == 0) {
      if (++w == words_.size()) return kEnd;
      bits = words_[w];
    }
    return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  }

  std::array<std::uint64_t, (velm::kSymbolCount + 63) / 64> words_{};
};

// The candidates of one extension level, for one position at a time: the parent's offsets
// grouped by the symbol they have there (a counting sort into one array), with the number of
// different sequences per symbol. Only the slots that were filled are visited, ascending.
struct Level {
  Scratch<std::int32_t> grouped;
  Scratch<std::int32_t> groupedSeq;  // per grouped offset, its sequence
  // Per position of the level, then per parent offset: its character there, or 0 (none). The
  // positions are read in one pass over the offsets, each occurrence's text once.
  Scratch<std::uint8_t> charsAt;
  std::vector<std::array<std::int32_t, 256>> charCounts;  // per position: its characters'
  std::array<std::int32_t, velm::kSymbolCount> count{};
  std::array<std::int32_t, velm::kSymbolCount> seqCount{};
  std::array<std::int32_t, velm::kSymbolCount> lastSeq{};
  std::array<std::int64_t, velm::kSymbolCount> fill{};
  SlotSet filled;

  Level() { lastSeq.fill(-1); }
};

// A partial pattern's occurrences: their offsets and, carried along from the seed so that the
// scan reads the position table once per occurrence rather than once per extension, their
// sequences. Where a sequence ends comes from a table as small as the number of sequences.
struct Occurrences {
  const std::int32_t* offset;
  const std::int32_t* seq;

  Occurrences From(std::int64_t first) const { return {offset + first, seq + first}; }
};

// What a worker's scan of one task found, in the order found: each pattern's symbols (ended
// by kEnd), offsets and sequence count. The owner takes them in task order.
struct ScanLog {
  std::vector<CHAR> symbols;
  std::vector<std::int32_t> offsets;
  // Per pattern: its offset and sequence counts, and its signature, made from what the
  // worker has at hand, so that the thread that replays it reads none of the offsets.
  struct Item {
    std::int32_t n;
    std::int32_t q;
    SignatureFields signature;
  };
  std::vector<Item> items;

  void Clear() {
    symbols.clear();
    offsets.clear();
    items.clear();
  }
};

// A seed; with `at` > 0 one position of a seed's first extension level; with `second` > 0
// too, below that position only one position of the second level, and with `third` > 0 below
// that the positions `third` to `thirdLast` of the third.
struct ScanTask {
  int seed;
  int at;
  int second = 0;
  int third = 0;
  int thirdLast = 0;
};

// Tasks below one first-level position of one seed, split further, are replayed together.
bool SameGroup(const ScanTask& a, const ScanTask& b) {
  return b.second > 0 && a.seed == b.seed && a.at == b.at;
}

class Scanner {
 public:
  Scanner(const ScanLimits& limits, const RunFlags& flags, const SequenceStore& store,
          const BracketTable& brackets, SymbolOffsetLists& seeds, OffsetStack& offsetStack,
          PatternWriter& writer, SampleSet& samples, ProgressMeter& progress)
      : flags_(flags),
        store_(store),
        seeds_(seeds),
        offsetStack_(offsetStack),
        writer_(writer),
        samples_(samples),
        progress_(progress),
        w_(limits.templateLen),
        l_(limits.patternLen),
        k_(limits.minSupport),
        cl_(limits.convolutionLen),
        levels_(static_cast<std::size_t>(l_ > 0 ? l_ : 1)),
        symbols_(static_cast<std::size_t>(std::max(w_, l_) + 2), velm::kEnd),
        setWords_(SeqSetWords(flags.bySequences, store.numSequences, limits.minSupport)),
        set_(static_cast<std::size_t>(setWords_) + 1),
        bytes_(flags, brackets) {
    for (int c = 0; c < 256; ++c) {
      const bool part = !bytes_.Of(c).empty();
      partOf_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(part ? c : 0);
      if (part && seeds.symbolSeqCount(c) > 0) alphabet_.push_back(static_cast<std::uint8_t>(c));
    }
    std::vector<std::vector<std::int16_t>> classesOf;
    for (const std::uint8_t c : alphabet_) {
      const std::span<const std::int16_t> classes = bytes_.ClassesOf(c);
      classesOf.emplace_back(classes.begin(), classes.end());
    }
    bound_ = PairBound(alphabet_, classesOf);
    // Each symbol's share of the texts: a class's is its characters'.
    double all = 0;
    for (const std::uint8_t c : alphabet_) all += static_cast<double>(seeds.symbolList(c).size());
    for (std::size_t k = 0; k < alphabet_.size(); ++k) {
      const double share = static_cast<double>(seeds.symbolList(alphabet_[k]).size()) / all;
      share_[alphabet_[k]] += share;
      for (const std::int16_t c : classesOf[k]) share_[static_cast<std::size_t>(c)] += share;
    }
    for (const double share : share_) {
      mostShare_ = std::max(mostShare_, share);
      allShares_ += share;
    }
    if (vectored_) {
      for (const std::uint8_t c : alphabet_) {
        members_[c].push_back(c);
        for (const std::int16_t slot : bytes_.ClassesOf(c)) {
          members_[static_cast<std::size_t>(slot)].push_back(c);
        }
      }
    }
  }

  void Run(int threads) {
    SymbolOffsetLists& seeds = seeds_;
    int seedCount = 0;  // the seeds that are extended
    for (int j = 0; j < velm::kSymbolCount; ++j) {
      seedCount +=
          Passes(static_cast<std::int32_t>(seeds.symbolList(j).size()), seeds.symbolSeqCount(j));
    }
    progress_.Start(static_cast<std::size_t>(seedCount));
    std::vector<ScanTask> tasks;
    // Too few first-level tasks to keep the threads busy to the end (four letters, say): the
    // second level is split too.
    const bool splitSecond = l_ >= 3 && seedCount * (1 + w_ - l_) < threads * 8;
    // Still too few (a heavy first task would hold up the replay): the third level too.
    const int secondPairs = (1 + w_ - l_) * (2 + w_ - l_) / 2;
    const bool splitThird = splitSecond && l_ >= 4 && seedCount * secondPairs < threads * 8;
    const double thirdShare = splitThird ? ThirdLevelShare(seedCount, threads * 8) : 0;
    for (int j = 0; j < velm::kSymbolCount; ++j) {
      std::span<const std::int32_t> list = seeds.symbolList(j);
      const auto n = static_cast<std::int32_t>(list.size());
      if (!Passes(n, seeds.symbolSeqCount(j))) continue;
      if (threads <= 1 || l_ < 2 || w_ < l_) {
        tasks.push_back({j, 0});
      } else if (!splitSecond) {
        // Each position of the first level is a task of its own: a heavy seed spreads.
        for (int i = 1; i <= 1 + w_ - l_; ++i) tasks.push_back({j, i});
      } else {
        // And each position of the second level below it (and of the third below that).
        for (int i = 1; i <= 1 + w_ - l_; ++i) {
          for (int k = i + 1; k <= 2 + w_ - l_; ++k) {
            if (!splitThird) {
              tasks.push_back({j, i, k});
              continue;
            }
            ThirdLevelTasks(j, i, k, thirdShare, tasks);
          }
        }
      }
    }
    if (threads <= 1) {
      RunInTurn(tasks);
    } else {
      RunInParallel(tasks, threads);
    }
    seeds.EmptyAll();
  }

 private:
  // The ways to place `symbols` more behind position `from` within the width:
  // C(w - 1 - from, symbols).
  double Ways(int from, int symbols) const {
    double ways = 1;
    for (int r = 0; r < symbols; ++r) ways = ways * (w_ - 1 - from - r) / (r + 1);
    return ways;
  }

  // Below third-level position m there are about as many patterns to grow as ways to place
  // the remaining symbols behind it, m being at most w - 1 - (l - 4). A task costs kTaskWork
  // more, for the two levels above it that it redoes.
  static constexpr double kTaskWork = 4;
  double ThirdLevelWork(int m) const { return 1 + Ways(m, l_ - 4); }

  // About the work of a task: its seed's occurrences, times the ways to place the symbols a
  // pattern still needs behind the last position the task fixes.
  double TaskWork(const ScanTask& t) const {
    const auto occurrences = static_cast<double>(seeds_.symbolList(t.seed).size());
    if (t.at == 0) return occurrences;
    if (t.second == 0) return occurrences * (1 + Ways(t.at, l_ - 2));
    if (t.third == 0) return occurrences * (1 + Ways(t.second, l_ - 3));
    double work = 0;
    for (int m = t.third; m <= t.thirdLast; ++m) work += ThirdLevelWork(m);
    return occurrences * work;
  }

  // The work of one of `wanted` third-level tasks: that below the second-level positions of
  // all `seeds`, taken alike, shared out.
  double ThirdLevelShare(int seeds, int wanted) const {
    double all = 0;
    for (int a = 1; a <= 1 + w_ - l_; ++a) {
      for (int b = a + 1; b <= 2 + w_ - l_; ++b) {
        for (int m = b + 1; m <= 3 + w_ - l_; ++m) all += ThirdLevelWork(m);
      }
    }
    return (all * seeds + kTaskWork * wanted) / wanted;
  }

  // The tasks below second-level position k of first-level position i of seed j: runs of
  // third-level positions of about `share` work each, so that the threads share the work
  // evenly and each task redoes the two levels above it as seldom as needed.
  void ThirdLevelTasks(int j, int i, int k, double share, std::vector<ScanTask>& tasks) const {
    double run = kTaskWork;
    int from = k + 1;
    for (int m = k + 1; m <= 3 + w_ - l_; ++m) {
      run += ThirdLevelWork(m);
      if (m == 3 + w_ - l_ || run + ThirdLevelWork(m + 1) > share * 1.25) {
        tasks.push_back({j, i, k, from, m});
        from = m + 1;
        run = kTaskWork;
      }
    }
  }

  // A candidate must occur somewhere, whatever MinSupport says.
  bool Passes(std::int32_t occurrences, int seqCount) const {
    if (occurrences == 0) return false;
    return (flags_.bySequences ? seqCount : occurrences) >= k_;
  }

  void Announce(const ScanTask& t) {
    if (t.at > 1 || t.second > 2 || t.third > 3) return;
    std::cout << "Scanning seed " << t.seed << "\n" << std::flush;
    progress_.Seed();
  }

  void RunTask(const ScanTask& t) {
    std::span<const std::int32_t> list = seeds_.symbolList(t.seed);
    const auto n = static_cast<std::int32_t>(list.size());
    const int q = seeds_.symbolSeqCount(t.seed);
    symbols_[0] = static_cast<CHAR>(t.seed);
    symbols_[1] = velm::kEnd;
    int classes = flags_.bracketMode && t.seed >= velm::kFirstClass ? 1 : 0;
    // A thread often takes several tasks of one seed in a row.
    if (seqsOfSeed_ != t.seed) {
      std::int32_t* seedSeq = seedSeq_.Room(list.size());
      // The offsets ascend, and so do their sequences: the few sequence ends are walked
      // along, rather than the position table read at every occurrence.
      std::int32_t seq = 0;
      for (std::size_t k = 0; k < list.size(); ++k) {
        while (list[k] >= store_.seqEnd[static_cast<std::size_t>(seq)]) ++seq;
        seedSeq[k] = seq;
      }
      seqsOfSeed_ = t.seed;
    }
    const Occurrences occ{list.data(), seedSeq_.data()};
    if (t.at == 0) {
      MakeIntoSample(occ, n, q, 1, 1, classes);
      return;
    }
    for (int i = 1; i < t.at; ++i) symbols_[static_cast<std::size_t>(i)] = velm::kDot;
    bounded_ = BoundSeed(occ, n, t.at, t.at);
    if (bounded_ && !bound_.AnyGrows(t.at)) return;
    Level& level = levels_[1];
    const bool gatherClasses = PrepareLevel(level, n, classes);
    second_ = t.second;
    third_ = t.third;
    thirdLast_ = t.thirdLast;
    CountAhead(level, occ, n, t.at, t.at);
    ExtendAt(level, occ, n, t.at, 0, 1, classes, gatherClasses);
    second_ = third_ = thirdLast_ = 0;
  }

  // Finds the pair bound of the seed's extensions at positions first .. last, where it
  // applies: where they still need a symbol more.
  bool BoundSeed(Occurrences occ, std::int32_t n, int first, int last) {
    if (l_ < 3) return false;
    // The pass is worth it where, were symbols found together as often as chance has them, the
    // extensions it leaves out would hold a good share of the seed's occurrences.
    constexpr double kWorthShare = 0.25;
    double leftOut = 0;
    for (const double share : share_) {
      if (n * share * mostShare_ < k_) leftOut += share;
    }
    if (leftOut < kWorthShare * allShares_) return false;
    // Where the extensions need two symbols more, the second is asked for too.
    return bound_.Find(store_, occ.offset, occ.seq, n, first, last, 2 + w_ - l_,
                       l_ >= 4 ? 3 + w_ - l_ : 0, std::max(k_, 1));
  }

  // The tasks one after another, on this thread.
  void RunInTurn(const std::vector<ScanTask>& tasks) {
    for (const ScanTask& t : tasks) {
      Announce(t);
      RunTask(t);
    }
  }

  // Workers scan the tasks into logs, a bounded number ahead; this thread takes the logs in
  // task order, so that every pattern is made, written and filed as on one thread.
  void RunInParallel(const std::vector<ScanTask>& tasks, int threads) {
    // Room for a whole group of tasks replayed together, and more.
    std::size_t largestGroup = 1;
    for (std::size_t t = 0, run = 0; t < tasks.size(); ++t) {
      run = t > 0 && SameGroup(tasks[t - 1], tasks[t]) ? run + 1 : 1;
      largestGroup = std::max(largestGroup, run);
    }
    const std::size_t window =
        std::max(static_cast<std::size_t>(threads) * 4 + static_cast<std::size_t>(w_),
                 largestGroup + static_cast<std::size_t>(threads));
    std::vector<ScanLog> logs(window);
    std::vector<char> done(tasks.size(), 0);
    // Tasks differ much in their work, and a heavy one taken last would hold up the end while
    // the other threads wait: a worker takes the heaviest task not yet started within the
    // window, except that the tasks this thread waits for to replay go first.
    std::vector<double> weight(tasks.size());
    for (std::size_t t = 0; t < tasks.size(); ++t) weight[t] = TaskWork(tasks[t]);
    std::vector<char> started(tasks.size(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // the first task not yet started
    std::size_t taken = 0;    // tasks whose logs this thread has emptied
    std::size_t awaited = 0;  // this thread waits for the tasks before this one
    auto work = [&](Scanner& scanner) {
      for (;;) {
        std::size_t t;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return next >= tasks.size() || next < taken + window; });
          if (next >= tasks.size()) return;
          t = next;
          if (next >= awaited) {
            const std::size_t end = std::min(tasks.size(), taken + window);
            for (std::size_t u = next + 1; u < end; ++u) {
              if (started[u] == 0 && weight[u] > weight[t]) t = u;
            }
          }
          started[t] = 1;
          while (next < tasks.size() && started[next] != 0) ++next;
        }
        ScanLog& log = logs[t % window];
        scanner.log_ = &log;
        scanner.RunTask(tasks[t]);
        {
          std::lock_guard lock(mutex);
          done[t] = 1;
        }
        changed.notify_all();
      }
    };
    // The run's team scans, or one of the scan's own; this thread replays.
    const TeamAtHand team(threads + 1);
    const int workers = std::min(threads, team->Helpers());
    if (workers == 0) {
      // No threads to be had (a memory cap, say).
      RunInTurn(tasks);
      return;
    }
    std::vector<std::unique_ptr<Scanner>> scanners;
    for (int k = 0; k < workers; ++k) scanners.push_back(std::make_unique<Scanner>(*this));
    auto part = [&](std::size_t k) { work(*scanners[k]); };
    team->Start(static_cast<std::size_t>(workers), part);
    for (std::size_t t = 0; t < tasks.size();) {
      // The tasks below one first-level position are replayed together.
      std::size_t end = t + 1;
      while (end < tasks.size() && SameGroup(tasks[t], tasks[end])) ++end;
      // Announced before the wait, as on one thread, where it comes before the seed's scan.
      Announce(tasks[t]);
      {
        std::unique_lock lock(mutex);
        awaited = end;
        changed.wait(
            lock, [&] { return std::all_of(&done[t], &done[end], [](char d) { return d != 0; }); });
      }
      group_.clear();
      for (std::size_t g = t; g < end; ++g) group_.push_back(&logs[g % window]);
      ReplayGroup(group_, &tasks[t]);
      for (ScanLog* log : group_) {
        if (!flags_.sampleOnly) {
          // The patterns made keep their runs in the log's block.
          const std::size_t size = log->offsets.size();
          offsetStack_.Keep(std::move(log->offsets));
          log->offsets = {};
          log->offsets.reserve(size);
        }
        log->Clear();
      }
      {
        std::lock_guard lock(mutex);
        taken = end;
      }
      changed.notify_all();
      t = end;
    }
    team->Wait();
    if (flags_.sampleOnly) {
      // The run ends with the scan: the workers' buffers go with the process, rather than
      // each with an unmapping that, while the team's threads live, stops every core of a
      // virtual machine.
      for (std::unique_ptr<Scanner>& s : scanners) samples_.kept.push_back(std::move(s));
    }
  }

  // One thread makes the patterns below a first-level position in the one-thread order: symbol
  // by symbol there and, for each, the second-level positions in turn. A log holds one
  // second-level position (or all) or, with third-level tasks, a run of third-level positions
  // below one second-level one; the logs of one second-level position are then taken the same
  // way, symbol by symbol there and for each the runs of third-level positions in turn. Each
  // log's patterns stand in that order already.
  void ReplayGroup(const std::vector<ScanLog*>& logs, const ScanTask* tasks) {
    cursors_.clear();
    for (ScanLog* log : logs) cursors_.push_back({log->symbols.data(), log->offsets.data(), 0});
    const std::size_t n = logs.size();
    const int at = tasks[0].at;
    const auto left = [&](std::size_t g) { return cursors_[g].item < logs[g]->items.size(); };
    for (;;) {
      int symbol = INT_MAX;
      for (std::size_t g = 0; g < n; ++g) {
        if (left(g)) symbol = std::min<int>(symbol, cursors_[g].symbols[at]);
      }
      if (symbol == INT_MAX) return;
      const auto under = [&](std::size_t g) {
        return left(g) && cursors_[g].symbols[at] == symbol;
      };
      for (std::size_t g = 0; g < n;) {
        std::size_t end = g + 1;
        while (end < n && tasks[end].second == tasks[g].second) ++end;
        if (tasks[g].third == 0) {
          while (under(g)) MakeNext(g, logs);
        } else {
          const auto k = static_cast<std::size_t>(tasks[g].second);
          for (;;) {
            int second = INT_MAX;
            for (std::size_t h = g; h < end; ++h) {
              if (under(h)) second = std::min<int>(second, cursors_[h].symbols[k]);
            }
            if (second == INT_MAX) break;
            for (std::size_t h = g; h < end; ++h) {
              while (under(h) && cursors_[h].symbols[k] == second) MakeNext(h, logs);
            }
          }
        }
        g = end;
      }
    }
  }

  // Makes the pattern at log g's cursor and moves the cursor on.
  void MakeNext(std::size_t g, const std::vector<ScanLog*>& logs) {
    Cursor& c = cursors_[g];
    const ScanLog::Item& item = logs[g]->items[c.item++];
    const std::int32_t n = item.n;
    const int q = item.q;
    // The pattern keeps its run where the worker wrote it (the set behind it).
    Pattern* p = New(c.symbols, q);
    AdoptOffsets(*p, c.offs, n, setWords_);
    Make(p, item.signature);
    c.symbols += velm::CharStrLength(c.symbols) + 1;
    c.offs += n + setWords_;
  }

  // Sizes the level's buffers for `n` parent offsets; true when classes are gathered.
  bool PrepareLevel(Level& level, std::int32_t n, int nb) {
    const bool gatherClasses = flags_.bracketMode && nb < flags_.maxBracNum;
    // A gather may write 15 cells past what it takes.
    const std::size_t need =
        static_cast<std::size_t>(n) * (1 + (gatherClasses ? bytes_.MostClasses() : 0)) + 16;
    level.grouped.Room(need);
    level.groupedSeq.Room(need);
    return gatherClasses;
  }

  // Reads the characters at positions first .. last of every occurrence, counted per position.
  void CountAhead(Level& level, Occurrences occ, std::int32_t n, int first, int last) {
    const int width = last - first + 1;
    const auto rows = static_cast<std::size_t>(width);
    const auto size = static_cast<std::size_t>(n);
    level.charsAt.Room(rows * size);
    if (level.charCounts.size() < rows) level.charCounts.resize(rows, {});
    const std::int32_t* offset = occ.offset;
    const std::int32_t* seqOf = occ.seq;
    const std::int32_t* seqEnd = store_.seqEnd.data();
    const std::uint8_t* part = partOf_.data();
    std::uint8_t* chars = level.charsAt.data();
    // Far enough ahead for a text that lies in memory rather than in the caches, as a large
    // input's does: at 4M and 11M residues, 64 took a sixth less time than 32, and 128 no less.
    constexpr std::int32_t kAhead = 64;
    // Where the alphabet is small and the processor has the instructions, the characters are
    // counted after, a row at a time: a count at each character waits on the last one's.
    const bool countAfter = vectored_ && alphabet_.size() <= kMostCounted;
    const auto read = [&]<bool kCount>() {
      for (std::int32_t k = 0; k < n; ++k) {
        // Occurrences lie scattered over the texts: each one's stretch is asked for well
        // ahead, both its ends, since a stretch often spans two cache lines.
        if (k + kAhead < n) {
          const unsigned char* ahead = store_.Text(offset[k + kAhead], seqOf[k + kAhead]);
          __builtin_prefetch(ahead + first);
          __builtin_prefetch(ahead + last);
        }
        const std::int32_t o = offset[k];
        const std::int32_t seq = seqOf[k];
        // The positions of the range still inside the sequence.
        const int inside = std::clamp(seqEnd[seq] - o - first, 0, width);
        const unsigned char* at = store_.Text(o, seq) + first;
        int r = 0;
        for (; r < inside; ++r) {
          const std::uint8_t c = part[at[r]];
          chars[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(k)] = c;
          if constexpr (kCount) ++level.charCounts[static_cast<std::size_t>(r)][c];
        }
        for (; r < width; ++r) {
          chars[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(k)] = 0;
        }
      }
    };
    if (!countAfter) {
      read.operator()<true>();
      return;
    }
    read.operator()<false>();
    for (std::size_t r = 0; r < rows; ++r) {
      CountSymbols(chars + r * size, n, alphabet_.data(), static_cast<int>(alphabet_.size()),
                   level.charCounts[r].data());
    }
  }

  // `offs` are position-table indexes of the partial pattern's first symbol, ascending.
  void MakeIntoSample(Occurrences occ, std::int32_t n, int q, int start, int depth, int nb) {
    if (depth == l_) {
      Emit(occ, n, q);
      return;
    }
    Level& level = levels_[static_cast<std::size_t>(depth)];
    const bool gatherClasses = PrepareLevel(level, n, nb);
    int first = start;
    int last = depth + w_ - l_;
    const int only = depth == 2 ? second_ : depth == 3 ? third_ : 0;
    if (only > 0) {
      // A task of some positions at this level: the positions before them hold dots.
      first = only;
      last = depth == 2 ? only : thirdLast_;
      for (int i = start; i < first; ++i) symbols_[static_cast<std::size_t>(i)] = velm::kDot;
    }
    // Positions are read a few at a time where the occurrences are very many (a seed of a
    // large input), so that their characters take no more than two bytes per occurrence.
    constexpr std::int64_t kRowBytes = std::int64_t{2} << 20;
    const std::int64_t occurrences = std::max<std::int32_t>(n, 1);
    const int rows = static_cast<int>(std::clamp<std::int64_t>(
        std::max(kRowBytes, 2 * occurrences) / occurrences, 1, last - first + 1));
    // At the seed, the positions at the ends of a run where no extension can grow on are not
    // read; those between are, and their extensions are all left out.
    if (depth == 1) bounded_ = BoundSeed(occ, n, first, last);
    const auto grows = [&](int i) { return depth != 1 || !bounded_ || bound_.AnyGrows(i); };
    for (int from = first; from <= last; from += rows) {
      const int to = std::min(last, from + rows - 1);
      int lo = from;
      int hi = to;
      while (lo <= hi && !grows(lo)) ++lo;
      while (hi >= lo && !grows(hi)) --hi;
      if (lo <= hi) CountAhead(level, occ, n, lo, hi);
      for (int i = from; i <= to; ++i) {
        // The position before holds a dot again, whatever its extensions left there.
        if (i > start) symbols_[static_cast<std::size_t>(i - 1)] = velm::kDot;
        if (i >= lo && i <= hi) ExtendAt(level, occ, n, i, i - lo, depth, nb, gatherClasses);
      }
    }
  }

  // The extensions of the partial pattern by a symbol at position i, each grown on; the
  // symbols before i hold the partial pattern and its dots.
  void ExtendAt(Level& level, Occurrences occ, std::int32_t n, int i, int row, int depth, int nb,
                bool gatherClasses) {
    {
      // The characters found at position i were counted ahead; which slots were filled, and the
      // classes' counts, follow from their counts.
      const std::int32_t* offset = occ.offset;
      const std::int32_t* seqOf = occ.seq;
      const std::uint8_t* symbolAt =
          level.charsAt.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(n);
      std::array<std::int32_t, 256>& found = level.charCounts[static_cast<std::size_t>(row)];
      std::int32_t* count = level.count.data();
      found[0] = 0;
      for (const std::uint8_t c : alphabet_) {
        if (found[c] == 0) continue;
        count[c] = found[c];
        found[c] = 0;
        level.filled.Set(c);
        if (!gatherClasses) continue;
        for (const std::int16_t slot : bytes_.ClassesOf(c)) {
          count[slot] += count[c];
          level.filled.Set(static_cast<std::size_t>(slot));
        }
      }
      // At the seed, a symbol whose extension cannot grow on counts as found nowhere.
      if (depth == 1 && bounded_) {
        for (std::size_t slot = level.filled.First(); slot < SlotSet::kEnd;
             slot = level.filled.Next(slot)) {
          if (!bound_.Grows(i, static_cast<int>(slot))) count[slot] = 0;
        }
      }
      // A symbol found fewer times than MinSupport cannot pass, whatever its sequences.
      const std::int32_t least = std::max(k_, 1);
      std::int32_t* grouped = level.grouped.data();
      std::int32_t* groupedSeq = level.groupedSeq.data();
      std::int64_t* fill = level.fill.data();
      std::int32_t* seqCount = level.seqCount.data();
      // Where few symbols may pass (a few letters, or a deep level), each takes its
      // occurrences out in turn, in a run after the last one's (which its gather may write
      // past, and this one's writes over). Where many may, each pass would read all the
      // occurrences again, from memory where they are many: one pass groups them all.
      constexpr int kMostGatheredSymbols = 4;
      int mayPass = 0;
      for (std::size_t slot = level.filled.First();
           vectored_ && mayPass <= kMostGatheredSymbols && slot < SlotSet::kEnd;
           slot = level.filled.Next(slot)) {
        mayPass += count[slot] >= least ? 1 : 0;
      }
      if (vectored_ && mayPass <= kMostGatheredSymbols) {
        std::int64_t at = 0;
        for (std::size_t slot = level.filled.First(); slot < SlotSet::kEnd;
             slot = level.filled.Next(slot)) {
          if (count[slot] < least) continue;
          const std::vector<std::uint8_t>& members = members_[slot];
          const int wanted = static_cast<int>(members.size());
          std::int32_t* const outOffset = grouped + at;
          std::int32_t* const outSeq = groupedSeq + at;
          const std::int32_t got =
              wanted <= kMostGathered
                  ? Gather(symbolAt, n, members.data(), wanted, offset, seqOf, outOffset, outSeq)
                  : GatherScalar(symbolAt, n, members.data(), wanted, offset, seqOf, outOffset,
                                 outSeq);
          seqCount[slot] = DistinctAscending(outSeq, got);
          at += got;
          fill[slot] = at;
        }
        Descend(level, i, depth, nb);
        return;
      }
      // Otherwise in one pass: the offsets of a symbol that cannot pass all go to one spare
      // cell past the others (at the last level, that is most of them), and where no symbol
      // is left, the grouping is not done at all.
      std::int64_t at = 0;
      for (std::size_t slot = level.filled.First(); slot < SlotSet::kEnd;
           slot = level.filled.Next(slot)) {
        if (count[slot] < least) continue;
        level.fill[slot] = at;
        at += count[slot];
      }
      const std::int64_t spare = at;
      for (std::size_t slot = level.filled.First(); at > 0 && slot < SlotSet::kEnd;
           slot = level.filled.Next(slot)) {
        if (count[slot] < least) level.fill[slot] = spare;
      }
      // Group the offsets by symbol, keeping their order.
      std::int32_t* lastSeq = level.lastSeq.data();
      // Offsets arrive ascending, so a sequence's offsets stand together. No branch on whether
      // the symbol is kept: that would be mispredicted as often as not.
      const auto place = [&](int slot, std::int32_t o, std::int32_t seq) {
        const int kept = count[slot] >= least ? 1 : 0;
        const auto at = static_cast<std::size_t>(fill[slot]);
        grouped[at] = o;
        groupedSeq[at] = seq;
        fill[slot] += kept;
        seqCount[slot] += static_cast<int>(lastSeq[slot] != seq) & kept;
        lastSeq[slot] = seq;
      };
      if (at == 0) {
      } else if (!gatherClasses) {
        for (std::int32_t k = 0; k < n; ++k) {
          const int c = symbolAt[k];
          if (c != 0) place(c, offset[k], seqOf[k]);
        }
      } else {
        for (std::int32_t k = 0; k < n; ++k) {
          const int c = symbolAt[k];
          if (c == 0) continue;
          const std::int32_t o = offset[k];
          const std::int32_t seq = seqOf[k];
          place(c, o, seq);
          for (const std::int16_t slot : bytes_.ClassesOf(c)) place(slot, o, seq);
        }
      }
      Descend(level, i, depth, nb);
    }
  }

  // Grows on each symbol at position i that passes, from its grouped occurrences, and clears
  // the level for the next position.
  void Descend(Level& level, int i, int depth, int nb) {
    for (std::size_t slot = level.filled.First(); slot < SlotSet::kEnd;
         slot = level.filled.Next(slot)) {
      const std::int32_t count = level.count[slot];
      if (Passes(count, level.seqCount[slot])) {
        symbols_[static_cast<std::size_t>(i)] = static_cast<CHAR>(slot);
        symbols_[static_cast<std::size_t>(i) + 1] = velm::kEnd;
        int classes = static_cast<int>(slot) >= velm::kFirstClass ? nb + 1 : nb;
        const Occurrences all{level.grouped.data(), level.groupedSeq.data()};
        MakeIntoSample(all.From(level.fill[slot] - count), count, level.seqCount[slot], i + 1,
                       depth + 1, classes);
      }
      level.count[slot] = 0;
      level.seqCount[slot] = 0;
      level.lastSeq[slot] = -1;
    }
    level.filled.Reset();
  }

  // The sequence set is made here from the sequences at hand; a log keeps it behind the
  // offsets, so that the thread that replays it reads no position table.
  void Emit(Occurrences occ, std::int32_t n, int q) {
    if (log_ == nullptr) {
      if (setWords_ > 0) FillSeqSet(set_.data(), setWords_, occ.seq, n);
      Pattern* p = New(symbols_.data(), q);
      TakeOffsets(offsetStack_, *p, occ.offset, n, setWords_, set_.data());
      Make(p, SignatureFor(occ, n));
      return;
    }
    const CHAR* begin = symbols_.data();
    const CHAR* end = begin + velm::CharStrLength(begin) + 1;
    log_->symbols.insert(log_->symbols.end(), begin, end);
    log_->offsets.insert(log_->offsets.end(), occ.offset, occ.offset + n);
    if (setWords_ > 0) {
      log_->offsets.resize(log_->offsets.size() + static_cast<std::size_t>(setWords_));
      FillSeqSet(log_->offsets.data() + log_->offsets.size() - setWords_, setWords_, occ.seq, n);
    }
    log_->items.push_back({n, q, SignatureFor(occ, n)});
  }

  // A new pattern whose offsets are still to be given.
  Pattern* New(const CHAR* symbols, int q) {
    auto* p = new Pattern(nullptr);
    const int length = velm::CharStrLength(symbols);
    p->Adopt(samples_.symbols.Store(symbols, length), length);
    p->seqCount = q;
    return p;
  }

  // The signature Make files the pattern under: none where it writes the pattern (-s) or
  // makes the signature again once overlaps are gone (-r).
  SignatureFields SignatureFor(Occurrences occ, std::int32_t n) const {
    if (flags_.sampleOnly || flags_.removeOverlapping) return {};
    return SignatureOf(occ, n);
  }

  // The signature numbers of the n occurrences `occ`, n > 0.
  static SignatureFields SignatureOf(Occurrences occ, std::int32_t n) {
    SignatureFields s;
    s.gapSum = occ.offset[n - 1] - occ.offset[0];
    s.firstSeq = occ.seq[0];
    s.lastSeq = occ.seq[n - 1];
    if (n > 1) {
      s.firstGap = occ.offset[1] - occ.offset[0];
      s.lastGap = occ.offset[n - 1] - occ.offset[n - 2];
    }
    return s;
  }

  // Files (or with -s writes) a pattern that has its offsets; `signature` is theirs.
  void Make(Pattern* p, const SignatureFields& signature) {
    const int q = p->seqCount;
    if (flags_.bracketMode) CountBrackets(*p, cl_);
    if (flags_.removeOverlapping) {
      RemoveOverlaps(*p, store_.positions.data());
      if (!Passes(p->support(), p->seqCount)) {
        Drop(p);
        return;
      }
    }
    if (flags_.sampleOnly) {
      writer_.Write(*p);
      Drop(p);
      return;
    }
    // Removing overlaps changed the offsets the signature was made from.
    if (flags_.removeOverlapping) {
      KnowSignature(*p, store_.positions.data());
    } else {
      KnowSignature(*p, signature);
    }
    auto* node = new PatternNode(p);
    samples_.sampleList.InsertLast(node);
    p->holder = node;
    int support = flags_.bySequences ? q : p->support();
    if (support > samples_.largestSampleSupport) samples_.largestSampleSupport = support;
  }

  void Drop(Pattern* p) {
    GiveOffsets(offsetStack_, *p);
    samples_.symbols.GiveBack(p->symbols());
    delete p;
  }

  const RunFlags& flags_;
  const SequenceStore& store_;
  SymbolOffsetLists& seeds_;
  OffsetStack& offsetStack_;
  PatternWriter& writer_;
  SampleSet& samples_;
  ProgressMeter& progress_;
  const int w_, l_, k_, cl_;
  std::vector<Level> levels_;
  std::vector<CHAR> symbols_;
  const int setWords_;             // of a pattern's sequence set; 0: none is kept
  std::vector<std::int32_t> set_;  // the set of the pattern made last
  const SymbolsOfBytes bytes_;
  std::array<std::uint8_t, 256> partOf_;  // per byte: itself when it takes part, else 0
  std::vector<std::uint8_t> alphabet_;    // the characters the input has, ascending
  // Whether the processor has the scan's vector kernels (to count characters after, and to
  // gather a symbol's occurrences in turn), and per symbol, the characters of the input it
  // stands for.
  const bool vectored_ = GatherIsVectored();
  std::array<std::vector<std::uint8_t>, velm::kSymbolCount> members_;
  ScanLog* log_ = nullptr;  // a worker's: where its patterns go instead
  int second_ = 0;          // with a task of one second-level position: that position
  int third_ = 0;           // the same for the third level: its first position
  int thirdLast_ = 0;       // and its last
  // Replaying a group of logs: the logs and where each is.
  struct Cursor {
    const CHAR* symbols;
    std::int32_t* offs;
    std::size_t item;
  };
  std::vector<ScanLog*> group_;
  std::vector<Cursor> cursors_;
  PairBound bound_{{}, {}};
  bool bounded_ = false;  // whether bound_ holds for the seed's positions at hand
  std::array<double, velm::kSymbolCount> share_{};  // per symbol, its share of the texts
  double mostShare_ = 0;
  double allShares_ = 0;
  Scratch<std::int32_t> seedSeq_;  // a seed's occurrences' sequences
  int seqsOfSeed_ = -1;            // the seed they are of
};

}  // namespace

void GenerateSampleList(const ScanLimits& limits, const RunFlags& flags, const SequenceStore& store,
                        const BracketTable& brackets, SymbolOffsetLists& seeds,
                        OffsetStack& offsetStack, PatternWriter& writer, DiagnosisLog& diagnosis,
                        SampleSet& samples, ProgressMeter& progress) {
  velm::OutOfMemoryPlace place(kOutOfMemoryWhere);
  diagnosis.Stamp("Starting the generation of samples.\n");
  Scanner(limits, flags, store, brackets, seeds, offsetStack, writer, samples, progress)
      .Run(ThreadCount());
  diagnosis.Stamp("Done with the generation of samples.\n");
  diagnosis.Note("There were " + std::to_string(samples.sampleList.size) + " samples found\n");
}

}  // namespace velmora
