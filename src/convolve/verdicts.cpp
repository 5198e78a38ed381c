#include "convolve/verdicts.h"

#include <algorithm>
#include <bit>

#include "convolve/convolve.h"
#include "pattern/offset_stack.h"

namespace velmora {

PairVerdicts::PairVerdicts(int workers, const Convolver& like, std::span<Pattern* const> seeds,
                           int minSupport, const SketchLayout& sketches, const KeyVerdicts& keys)
    : seeds_(seeds),
      sketches_(sketches),
      keys_(keys),
      minSupport_(minSupport),
      slots_(static_cast<std::size_t>(workers) * kSlotsPerWorker),
      team_(workers + 1) {
  // As many as the team has helpers: fewer when no more threads could be had, and then the
  // ones there are do the work, or the expansion alone.
  workers_ = std::min(workers, team_->Helpers());
  for (int w = 0; w < workers_; ++w) {
    stacks_.push_back(std::make_unique<OffsetStack>());
    convolvers_.push_back(std::make_unique<Convolver>(like, *stacks_.back()));
  }
  work_ = [this](std::size_t w) { Work(*convolvers_[w], *stacks_[w]); };
  if (workers_ > 0) team_->Start(static_cast<std::size_t>(workers_), work_);
}

PairVerdicts::~PairVerdicts() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  if (workers_ > 0) team_->Wait();
}

std::span<const std::uint64_t> PairVerdicts::Passing(std::int32_t seed, bool prefixWise) {
  const std::size_t chunk = static_cast<std::size_t>(seed) / kChunk;
  Slot& slot = slots_[chunk % slots_.size()];
  const auto done = [&] {
    return slot.chunk.load(std::memory_order_acquire) == static_cast<std::int64_t>(chunk);
  };
  // Only this thread writes consumed_, so it reads it without the lock.
  if (chunk > consumed_) {
    std::lock_guard lock(mutex_);
    consumed_ = chunk;
    if (consumed_ >= woken_ + slots_.size() / 2) {
      woken_ = consumed_;
      room_.notify_all();
    }
  }
  if (!done()) {
    std::unique_lock lock(mutex_);
    // The chunk may wait for a worker that was not woken for it.
    woken_ = consumed_;
    room_.notify_all();
    ready_.wait(lock, done);
  }
  const std::size_t i = static_cast<std::size_t>(seed) % kChunk;
  const int side = prefixWise ? 0 : 1;
  if (((slot.any >> (2 * i + static_cast<std::size_t>(side))) & 1) == 0) return {};
  return slot.bits[i][side];
}

PairVerdicts::Combination PairVerdicts::Combined(std::int32_t seed, bool prefixWise,
                                                 std::size_t partner) const {
  const std::size_t chunk = static_cast<std::size_t>(seed) / kChunk;
  const Kept& kept = slots_[chunk % slots_.size()].kept;
  const std::vector<Kept::Pair>& pairs =
      kept.pairs[static_cast<std::size_t>(seed) % kChunk][prefixWise ? 0 : 1];
  const auto at =
      std::lower_bound(pairs.begin(), pairs.end(), partner,
                       [](const Kept::Pair& pair, std::size_t k) { return pair.partner < k; });
  if (at == pairs.end() || at->partner != partner) return {};
  return {kept.runs.data() + at->at, at->count, at->room, at->distinct};
}

void PairVerdicts::Work(Convolver& convolver, OffsetStack& stack) {
  const std::size_t chunks = (seeds_.size() + kChunk - 1) / kChunk;
  for (;;) {
    std::size_t chunk;
    {
      std::unique_lock lock(mutex_);
      // A slot is free once the chunk it held is no longer asked for and its worker is done
      // with it: chunks that are passed over free theirs before they are judged.
      room_.wait(lock, [&] {
        return stopping_ || next_ >= chunks ||
               (next_ < consumed_ + slots_.size() && !slots_[next_ % slots_.size()].busy);
      });
      if (stopping_ || next_ >= chunks) return;
      chunk = next_++;
      slots_[chunk % slots_.size()].busy = true;
    }
    Slot& slot = slots_[chunk % slots_.size()];
    const std::size_t first = chunk * kChunk;
    std::uint64_t any = 0;
    slot.kept.runs.clear();
    for (std::size_t s = first; s < std::min(first + kChunk, seeds_.size()); ++s) {
      Pattern& p = *seeds_[s];
      for (int side = 0; side < 2; ++side) {
        std::vector<std::uint64_t>& bits = slot.bits[s - first][side];
        std::vector<Kept::Pair>& pairs = slot.kept.pairs[s - first][side];
        pairs.clear();
        Judge(convolver, stack, p, side == 0, bits, minSupport_, sketches_, keys_, &pairs,
              &slot.kept.runs);
        if (!bits.empty())
          any |= std::uint64_t{1} << (2 * (s - first) + static_cast<std::size_t>(side));
      }
    }
    slot.any = any;
    {
      std::lock_guard lock(mutex_);
      slot.chunk.store(static_cast<std::int64_t>(chunk), std::memory_order_release);
      slot.busy = false;
    }
    ready_.notify_one();
  }
}

std::size_t PairVerdicts::Judge(Convolver& convolver, OffsetStack& stack, Pattern& p,
                                bool prefixWise, std::vector<std::uint64_t>& bits, int minSupport,
                                const SketchLayout& sketches, const KeyVerdicts& keys,
                                std::vector<Kept::Pair>* pairs, std::vector<std::int32_t>* runs) {
  // A chunk keeps combinations up to 256 KB (some 200 chunks are in flight on 15 threads);
  // the expansion merges the rest again.
  constexpr std::size_t kKeptMost = std::size_t{1} << 16;
  const int side = prefixWise ? 0 : 1;
  const DirEntry& own = *p.filedIn[side];
  const DirEntry* entry = own.twin;
  const std::size_t n = entry != nullptr ? entry->filed.size() : 0;
  // Partners judged by key, or refused by the sketches, are judged without a look at them;
  // where the key judged them, none passed past the last word it gave.
  const bool byKey = keys.Judged(p, side);
  const std::span<const std::uint64_t> passing =
      byKey ? keys.Passing(p, side) : std::span<const std::uint64_t>{};
  const std::size_t walked = byKey ? std::min(n, passing.size() * 64) : n;
  bits.assign(walked / 64 + 1, 0);
  if (walked == 0) {
    bits.clear();
    return n;
  }
  const int keyLen = velm::CharStrLength(entry->str);
  convolver.Focus(p, prefixWise, keyLen);
  const bool sketched = !byKey && entry->sketches != nullptr;
  SketchLayout::Sketch focus{};
  if (sketched) {
    focus = sketches.At(own, static_cast<std::size_t>(p.filedAt[side]));
  }
  std::int32_t shared[kMostCountBlocks / kBlocksPerGroup];
  std::size_t tried = 0;
  for (std::size_t w = 0; w * 64 < walked; ++w) {
    // The expansion never pairs a pattern that has left the directories.
    const std::uint64_t present = entry->Present(w);
    std::uint64_t worth = present;
    if (byKey) {
      worth &= w < passing.size() ? passing[w] : 0;
    } else if (sketched && present != 0) {
      worth = sketches.Reaching(focus, *entry, w * 64, present, minSupport);
    }
    tried += static_cast<std::size_t>(std::popcount(present));
    for (; worth != 0; worth &= worth - 1) {
      const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(worth));
      Pattern& c = *entry->filed[k];
      // Counts bound the map's test as they go, as in the expansion; pairs judged by key need
      // no test.
      PairBound bound =
          sketched ? sketches.Shared(focus, sketches.At(*entry, k), shared) : PairBound{};
      bound.reaches = byKey;
      Pattern* r = prefixWise ? convolver.Convolve(p, c, keyLen, minSupport, bound)
                              : convolver.Convolve(c, p, keyLen, minSupport, bound);
      if (r == nullptr) continue;
      bits[k / 64] |= std::uint64_t{1} << (k % 64);
      const auto room = static_cast<std::size_t>(r->offsetRoom);
      if (pairs != nullptr && runs->size() + room <= kKeptMost) {
        // The run holds the offsets, then the sequence set.
        pairs->push_back({k, runs->size(), r->offsetCount, r->offsetRoom, r->seqCount});
        runs->insert(runs->end(), r->offsets, r->offsets + room);
      }
      GiveOffsets(stack, *r);
    }
  }
  // The expansion walks the words up to the last partner that passed, and no further.
  while (!bits.empty() && bits.back() == 0) bits.pop_back();
  return byKey ? n : tried;
}

bool PairVerdicts::MostPairsRefused(const Convolver& like, std::span<Pattern* const> seeds,
                                    int minSupport, const SketchLayout& sketches,
                                    const KeyVerdicts& keys) {
  std::atomic<std::size_t> tried{0};
  std::atomic<std::size_t> passed{0};
  // Seeds spread over the whole order, the same ones on every run, judged on threads.
  constexpr std::size_t kSample = 64;
  ParallelFor(kSample, ThreadCount(), 4, [&](std::size_t begin, std::size_t end) {
    OffsetStack stack;
    Convolver convolver(like, stack);
    std::vector<std::uint64_t> bits;
    std::size_t partTried = 0;
    std::size_t partPassed = 0;
    for (std::size_t i = begin; i < end; ++i) {
      Pattern& p = *seeds[i * seeds.size() / kSample];
      for (const bool prefixWise : {true, false}) {
        partTried += Judge(convolver, stack, p, prefixWise, bits, minSupport, sketches, keys);
        for (std::uint64_t w : bits) partPassed += static_cast<std::size_t>(std::popcount(w));
      }
    }
    tried += partTried;
    passed += partPassed;
  });
  return 2 * passed < tried;
}

}  // namespace velmora
