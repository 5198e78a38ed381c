#pragma once
// Pair verdicts worked out ahead on a pool of threads. Whether an elementary pattern combines
// with a partner depends only on the two patterns' offsets, which never change while they are
// filed. So workers take the elementary patterns in the order the expansion will, and pair each
// with every partner it was filed with; the expansion then merges only the pairs that passed,
// in its own order, and its output stays that of one thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/threads.h"
#include "convolve/key_verdicts.h"
#include "convolve/sketches.h"
#include "pattern/records.h"

namespace velmora {

class Convolver;
class OffsetStack;

class PairVerdicts {
 public:
  /// Sets `workers` threads (the run's team's) to `seeds`, the elementary patterns in the
  /// SampleList's order (which outlive the verdicts), filed with sketches of `sketches`' layout
  /// where their pairs are not among those `keys` judged.
  PairVerdicts(int workers, const Convolver& like, std::span<Pattern* const> seeds, int minSupport,
               const SketchLayout& sketches, const KeyVerdicts& keys);
  PairVerdicts(const PairVerdicts&) = delete;
  PairVerdicts& operator=(const PairVerdicts&) = delete;
  ~PairVerdicts();

  /// False when no worker could be started: the pairs are then left to the expansion.
  bool Working() const { return workers_ > 0; }

  /// Whether most pairs are refused, from a sample of `seeds` judged here. Judging ahead then
  /// saves the expansion work; where most pairs pass, the expansion merges them all again,
  /// and the workers only take memory bandwidth from it.
  static bool MostPairsRefused(const Convolver& like, std::span<Pattern* const> seeds,
                               int minSupport, const SketchLayout& sketches,
                               const KeyVerdicts& keys);

  /// A bit per partner of seed `seed`, by its index as filed, set where the pair may combine;
  /// the words past the last one set are left out (most seeds have none). Seeds are asked for
  /// in ascending order; asking for one forgets every earlier one.
  std::span<const std::uint64_t> Passing(std::int32_t seed, bool prefixWise);

  /// The combination of the last seed asked for with a passing partner, as the worker's merge
  /// made it: its offsets, then the words of its sequence set (`room` in all).
  struct Combination {
    const std::int32_t* run = nullptr;  // null: not kept, to be merged again
    int count = 0;
    int room = 0;
    int distinct = 0;
  };
  Combination Combined(std::int32_t seed, bool prefixWise, std::size_t partner) const;

 private:
  // Seeds are judged in chunks, so that threads meet once per chunk rather than per seed.
  static constexpr std::size_t kChunk = 32;
  // Chunks judged ahead, per worker. Waking a thread costs more than many merges (on a
  // virtual machine most of all), so workers are woken only once half the window is free.
  static constexpr std::size_t kSlotsPerWorker = 16;
  // The combinations of a chunk's passing pairs, which the expansion takes rather than merge
  // again: per seed and side, the partners in ascending order and where their runs lie.
  struct Kept {
    struct Pair {
      std::size_t partner;
      std::size_t at;
      int count;
      int room;
      int distinct;
    };
    std::vector<Pair> pairs[kChunk][2];
    std::vector<std::int32_t> runs;
  };
  struct Slot {
    std::atomic<std::int64_t> chunk{-1};  // the chunk whose verdicts the slot holds, once done
    // A bit per seed and side (2 i + side) where some partner passed: the expansion reads the
    // verdicts of most seeds from this one word, beside `chunk`.
    std::uint64_t any = 0;
    bool busy = false;  // a worker is judging a chunk into it
    std::vector<std::uint64_t> bits[kChunk][2];
    Kept kept;
  };
  void Work(Convolver& convolver, OffsetStack& stack);
  // Sets a bit per passing partner, and keeps their combinations in `pairs` and `runs` where
  // these are given; returns the partners tried.
  static std::size_t Judge(Convolver& convolver, OffsetStack& stack, Pattern& p, bool prefixWise,
                           std::vector<std::uint64_t>& bits, int minSupport,
                           const SketchLayout& sketches, const KeyVerdicts& keys,
                           std::vector<Kept::Pair>* pairs = nullptr,
                           std::vector<std::int32_t>* runs = nullptr);

  const std::span<Pattern* const> seeds_;
  const SketchLayout& sketches_;
  const KeyVerdicts& keys_;
  const int minSupport_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a chunk is done
  std::condition_variable room_;   // a slot may have come free
  std::size_t next_ = 0;           // the next chunk a worker takes
  std::size_t consumed_ = 0;       // chunks below it are no longer asked for
  std::size_t woken_ = 0;          // consumed_ when the workers were last woken
  bool stopping_ = false;
  std::vector<std::unique_ptr<OffsetStack>> stacks_;
  std::vector<std::unique_ptr<Convolver>> convolvers_;
  const TeamAtHand team_;
  int workers_ = 0;
  std::function<void(std::size_t)> work_;  // worker i's part
};

}  // namespace velmora
