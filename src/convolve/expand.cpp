#include "convolve/expand.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <span>
#include <vector>

#include "base/diagnosis.h"
#include "base/flags.h"
#include "base/progress.h"
#include "base/threads.h"
#include "convolve/convolve.h"
#include "convolve/key_verdicts.h"
#include "convolve/maximality.h"
#include "convolve/orderings.h"
#include "convolve/verdicts.h"
#include "input/sequence_store.h"
#include "pattern/offset_stack.h"
#include "pattern/pattern_writer.h"
#include "pattern/samples.h"

namespace velmora {
namespace {

using velm::CHAR;

enum class Phase { kPrefixWise, kSuffixWise };

class Expander {
 public:
  Expander(const ExpansionLimits& limits, const RunFlags& flags, const SequenceStore& store,
           SampleSet& samples, Directories& directories, PatternList& stack, Convolver& convolver,
           MaximalityDirectory& maximality, OffsetStack& offsetStack, PatternWriter& writer,
           const DiagnosisLog& diagnosis, ProgressMeter& progress)
      : flags_(flags),
        store_(store),
        samples_(samples),
        directories_(directories),
        stack_(stack),
        convolver_(convolver),
        maximality_(maximality),
        offsetStack_(offsetStack),
        writer_(writer),
        diagnosis_(diagnosis),
        progress_(progress),
        cl_(limits.convolutionLen),
        maxSupport_(limits.maxSupport),
        minSupport_(limits.minSupport) {}

  void Run() {
    progress_.Start(static_cast<std::size_t>(samples_.sampleList.size));
    // Any elementary pattern may be reported, under a signature of its own: the directory is
    // sized for them at once, rather than grown and filed again on the way.
    maximality_.Reserve(static_cast<std::size_t>(samples_.sampleList.size), ThreadCount());
    // Traces show every pair as it is tried, so they leave the pairs to this thread, and
    // every pair to the merge.
    if (!Tracing() && samples_.sampleList.size > 0) Prepare();
    // The directories' trees are filled beside the expansion, on a helper of the run's team
    // where one is idle, as nothing here reads them.
    ThreadTeam* const team = ThreadTeam::Current();
    const bool beside = team != nullptr && team->Helpers() > 0 && verdicts_ == nullptr;
    auto fill = [this](std::size_t) { FillTrees(directories_); };
    if (beside) {
      team->Start(1, fill);
    } else {
      FillTrees(directories_);
    }
    PatternNode* top = NextPattern();
    while (top != nullptr) {
      Pattern& p = *top->item;
      if (p.suffixPhase == 0) {
        if (Extend(top, Phase::kPrefixWise)) continue;
        // Prefix-wise candidates are used up: the suffix-wise phase follows.
        p.suffixPhase = 1;
        p.resumeIndex = -1;
        top = NextPattern();
      } else {
        if (Extend(top, Phase::kSuffixWise)) continue;
        top = Pop(p);
      }
    }
    if (beside) team->Wait();
    verdicts_.reset();
  }

 private:
  // The pairs of elementary patterns are judged a key at a time, where their bitmaps are
  // small. Where most of the others are refused, sketches refuse most of them before a merge.
  // Workers merge the pairs of elementary patterns ahead where some were left to them, or
  // where the pairs that pass are many. Where most pass, sketches and workers would only cost.
  void Prepare() {
    const SketchLayout& sketches = directories_.sketches;
    // Runs too small to repay starting threads leave the pairs to this thread: few elementary
    // patterns, or a few thousand residues, where a pair's merge takes less than a worker's
    // meeting with the expansion (and workers judge the pairs of patterns the expansion drops
    // unextended, which a tiny input with many classes makes most).
    constexpr int kLeastSeeds = 1024;
    constexpr std::size_t kLeastResidues = 4096;
    const int threads = ThreadCount();
    // The elementary patterns in the order they are taken, as the orderings left them.
    const std::vector<Pattern*>& seeds = samples_.seeds;
    keys_ = KeyVerdicts(directories_, seeds, store_, flags_.bySequences, minSupport_, threads);
    const double left = PairsLeft();
    const bool judged = threads > 1 && samples_.sampleList.size >= kLeastSeeds &&
                        store_.positions.size() >= kLeastResidues &&
                        (left > 0 || keys_.Passed() >= seeds.size());
    const bool sketched = sketches.Words() > 0 && left > 0 && SketchesRepay(seeds, left);
    if (!sketched && !judged) return;
    if (!PairVerdicts::MostPairsRefused(convolver_, seeds, minSupport_, sketches, keys_)) {
      return;
    }
    if (sketched) DrawSketches(directories_, seeds, threads);
    if (!judged) return;
    verdicts_ = std::make_unique<PairVerdicts>(threads - 1, convolver_, seeds, minSupport_,
                                               sketches, keys_);
    if (!verdicts_->Working()) verdicts_.reset();
  }

  // The pairs of the keys not judged, counted from both of their entries.
  double PairsLeft() const {
    double pairs = 0;
    for (const DirEntry* e : directories_.entries) {
      if (e->twin != nullptr && !e->judged) {
        pairs += static_cast<double>(e->filed.size() * e->twin->filed.size());
      }
    }
    return pairs;
  }

  // Sketches by sequences refuse most pairs that share sequences but not places, for little
  // more than the sets cost. Counts are drawn from every offset, and the grown patterns' from
  // theirs at each visit; they repay that only where the `pairs` left (counted from both of
  // their entries) are many beside the offsets.
  bool SketchesRepay(const std::vector<Pattern*>& seeds, double pairs) const {
    if (directories_.sketches.MeetableWords() > 0) return true;
    double offsets = 0;
    for (const Pattern* p : seeds) offsets += p->offsetCount;
    return pairs / 2 >= offsets / 4;
  }

  // The stack's top, or the next elementary pattern that is not already covered.
  PatternNode* NextPattern() {
    if (stack_.IsEmpty() == 0) return stack_.first;
    PatternList& samples = samples_.sampleList;
    while (PatternNode* n = samples.first) {
      samples.Delete(n);
      progress_.Seed();
      PrefetchAhead(n->item->seedIndex);
      if (maximality_.IsMaximal(*n->item)) {
        n->item->suffixPhase = 0;
        stack_.InsertFirst(n);
        return n;
      }
      RemoveFromDirectories(*n->item);
      Drop(n);
    }
    return nullptr;
  }

  // The elementary patterns after the next are scattered in memory: while seed `taken` is
  // expanded, what the next ones will read is asked for, each from what an earlier call asked
  // for: the record 12 seeds ahead (it may lie across three cache lines); 8 ahead the slot of
  // its signature, by the hash the orderings kept; 6 ahead its node, symbols, first offsets
  // and entries; 3 ahead the entries' words that mark it filed. Inlined where called: a
  // function of nothing but prefetches counts as one without effects, whose call is dropped.
  [[gnu::always_inline]] void PrefetchAhead(std::int32_t taken) const {
    const std::vector<Pattern*>& seeds = samples_.seeds;
    const auto at = [&](std::size_t k) { return static_cast<std::size_t>(taken) + k; };
    const auto ahead = [&](std::size_t k) { return at(k) < seeds.size() ? seeds[at(k)] : nullptr; };
    if (const Pattern* p = ahead(12)) {
      const auto* record = reinterpret_cast<const char*>(p);
      __builtin_prefetch(record);
      __builtin_prefetch(record + 64);
      __builtin_prefetch(record + sizeof(Pattern) - 1);
    }
    if (at(8) < samples_.signatureHashes.size() && samples_.signatureHashes[at(8)] != 0) {
      maximality_.Prefetch(samples_.signatureHashes[at(8)]);
    }
    if (const Pattern* p = ahead(6)) {
      __builtin_prefetch(p->holder);
      __builtin_prefetch(p->symbols());
      __builtin_prefetch(p->offsets);
      __builtin_prefetch(p->filedIn[0]);
      __builtin_prefetch(p->filedIn[1]);
    }
    if (const Pattern* p = ahead(3)) {
      for (int side = 0; side < 2; ++side) {
        __builtin_prefetch(
            &p->filedIn[side]->present[static_cast<std::size_t>(p->filedAt[side]) / 64]);
      }
    }
  }

  // Releases a node with its pattern and gives the pattern's offsets back. While workers judge
  // pairs, an elementary pattern is retired with the sample set instead: they may still read it.
  void Drop(PatternNode* node) {
    if (verdicts_ != nullptr && node->item != nullptr && node->item->seedIndex >= 0) {
      samples_.retired.push_back(node);
      return;
    }
    Release(node);
  }

  void Release(PatternNode* node) {
    if (node->item != nullptr) GiveOffsets(offsetStack_, *node->item);
    delete node;
  }

  // Walks the candidates of the phase from where the last visit stopped, in the order filed,
  // passing over those that have left the directories. True when the top changed (a push or a
  // kick-out; `top` is then the node to go on with, or null at the end); false when the
  // candidates are used up.
  bool Extend(PatternNode*& top, Phase phase) {
    Pattern& p = *top->item;
    const bool prefixWise = phase == Phase::kPrefixWise;
    const int side = prefixWise ? 0 : 1;
    // Pairs judged ahead, or else the sketches, leave only the partners worth a merge. Most
    // elementary patterns have no partner that passed: their entries are not looked at.
    const bool aside = verdicts_ != nullptr && p.seedIndex >= 0;
    // Verdicts by key on an elementary pattern's own pairs are exact.
    const bool exact = !aside && p.seedIndex >= 0 && keys_.Judged(p, side);
    bool judged = aside || exact;
    std::span<const std::uint64_t> passing;
    if (judged) {
      passing = aside ? verdicts_->Passing(p.seedIndex, prefixWise) : keys_.Passing(p, side);
      if (passing.empty()) return false;
    }
    // An elementary pattern was filed under its key, beside the entry of its partners; a grown
    // one's key is that of the elementary pattern it begins (or ends) with.
    const DirEntry& keyed = *p.filedIn[side];
    const DirEntry* own = p.seedIndex >= 0 ? &keyed : nullptr;
    const CHAR* key = own != nullptr ? own->str : Key(p, prefixWise);
    const int keyLen = velm::CharStrLength(key);
    const DirEntry* entry = keyed.twin;
    if (entry == nullptr) return false;
    // A grown pattern's partners are among those of the elementary pattern it begins (or ends)
    // with, where that one's pairs were judged by key.
    if (!judged && own == nullptr && p.endSeeds[side] >= 0 &&
        keys_.Judged(p.endSeeds[side], side)) {
      passing = keys_.Passing(p.endSeeds[side], side);
      if (passing.empty()) return false;
      judged = true;
    }
    const SketchLayout& sketches = directories_.sketches;
    const bool sketched = !judged && entry->sketches != nullptr && !Tracing();
    SketchLayout::Sketch focus{};
    if (sketched) {
      focus = own != nullptr ? sketches.At(*own, static_cast<std::size_t>(p.filedAt[side]))
                             : DrawFocus(p, prefixWise, keyLen);
    }
    const std::size_t n = entry->filed.size();
    bool focused = false;
    const auto from = static_cast<std::size_t>(p.resumeIndex + 1);
    const std::size_t words = judged ? std::min(passing.size(), (n + 63) / 64) : (n + 63) / 64;
    for (std::size_t w = from / 64; w < words; ++w) {
      // The partners worth a merge among those still filed at 64 w .. 64 w + 63.
      std::uint64_t bits = entry->Present(w);
      if (w == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
      if (judged) {
        bits &= passing[w];
      } else if (sketched && bits != 0) {
        bits = sketches.Reaching(focus, *entry, w * 64, bits, minSupport_);
      }
      // The partners lie scattered in memory and most are read only briefly: they are asked
      // for ahead, and the next one's offsets while this one is merged.
      Pattern* const* filed = entry->filed.data() + w * 64;
      for (std::uint64_t ahead = bits; ahead != 0; ahead &= ahead - 1) {
        __builtin_prefetch(filed[std::countr_zero(ahead)]);
      }
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (const std::uint64_t rest = bits & (bits - 1); rest != 0) {
          const Pattern* next = filed[std::countr_zero(rest)];
          __builtin_prefetch(next->seqSet);
          __builtin_prefetch(next->offsets);
        }
        Pattern& candidate = *entry->filed[k];
        p.resumeIndex = static_cast<std::int32_t>(k);
        if (!focused) {
          convolver_.Focus(p, prefixWise, keyLen);
          focused = true;
        }
        // The sequences where the two share a stretch, or the occurrences they may share in
        // each group of positions, bound the support more tightly.
        PairBound bound;
        bound.reaches = exact;
        if (sketched && sketches.MeetableWords() > 0) {
          meetable_.resize(sketches.MeetableWords());
          sketches.Meetable(focus, sketches.At(*entry, k), meetable_.data());
          bound.meetable = meetable_.data();
        } else if (sketched) {
          shared_.resize(sketches.SharedGroups());
          bound = sketches.Shared(focus, sketches.At(*entry, k), shared_.data());
        }
        // A pair judged ahead comes with its combination, where the worker kept it.
        PairVerdicts::Combination combined;
        if (aside) combined = verdicts_->Combined(p.seedIndex, prefixWise, k);
        if (Try(top, candidate, prefixWise, keyLen, bound, combined)) return true;
      }
    }
    return false;
  }

  bool Tracing() const { return flags_.combineDebug && diagnosis_.trace() != nullptr; }

  // A grown pattern's sketch, from where the key its partners share starts.
  SketchLayout::Sketch DrawFocus(const Pattern& p, bool prefixWise, int keyLen) {
    const SketchLayout& sketches = directories_.sketches;
    focusSketch_.resize(sketches.Words());
    const std::int32_t shift = prefixWise ? 0 : velm::CharStrLength(p.symbols()) - keyLen;
    sketches.Draw(p, {focusSketch_.data(), 1, 0, shift});
    return sketches.At(focusSketch_.data(), 1, 0);
  }

  // Pairs the top with one candidate. True when the top changed.
  bool Try(PatternNode*& top, Pattern& candidate, bool prefixWise, int keyLen,
           const PairBound& bound, const PairVerdicts::Combination& combined) {
    Pattern& p = *top->item;
    Pattern& right = prefixWise ? p : candidate;
    Pattern& left = prefixWise ? candidate : p;
    Pattern* r = combined.run != nullptr
                     ? convolver_.Combined(right, left, keyLen, combined.run, combined.count,
                                           combined.room, combined.distinct)
                     : convolver_.Convolve(right, left, keyLen, minSupport_, bound);
    if (r == nullptr) return false;
    // Read before the kick-out, which may drop the top.
    const Ends ends{{EndSeed(left, 0), EndSeed(right, 1)}, {left.filedIn[0], right.filedIn[1]}};
    // Where the combination is pushed, its first visit starts from the twin of the entry on
    // its side: the entry is asked for while the check runs, and the twin once it is pushed.
    const DirEntry& first = *ends.entries[prefixWise ? 0 : 1];
    __builtin_prefetch(&first);
    const bool kickedOut = r->support() == p.support();
    if (kickedOut) KickOut(top, *r, prefixWise);
    if (maximality_.IsMaximal(*r)) {
      if (first.twin != nullptr) __builtin_prefetch(first.twin);
      top = Push(*r, prefixWise ? 0 : 1, ends);
      return true;
    }
    GiveOffsets(offsetStack_, *r);
    if (kickedOut) {
      top = NextPattern();
      return true;
    }
    return false;
  }

  // The key a grown pattern's partners are filed under, in key_.
  const CHAR* Key(const Pattern& p, bool prefixWise) {
    key_.resize(static_cast<std::size_t>(velm::CharStrLength(p.symbols())) + 1);
    return prefixWise ? PrefixKey(p, cl_, key_.data()) : SuffixKey(p, cl_, key_.data());
  }

  // A kicked-out combined pattern's run lies just below the combination's, on top of the
  // offset stack. The combination has as many offsets, so it moves into that run and the
  // stack stays in order.
  void TakeOverRun(Pattern& r, Pattern& p) {
    // The run holds the sequence set (if any) behind the offsets: it moves along.
    std::copy(r.offsets, r.offsets + r.offsetRoom, p.offsets);
    if (r.seqSet != nullptr) p.seqSet = p.offsets + (r.seqSet - r.offsets);
    GiveOffsets(offsetStack_, r);
    MoveOffsets(p, r);
  }

  void KickOut(PatternNode* top, Pattern& r, bool prefixWise) {
    Pattern& p = *top->item;
    if (flags_.combineDebug && diagnosis_.trace() != nullptr) {
      std::ostream& os = *diagnosis_.trace();
      os << (prefixWise ? "ExpandPat() - PREFIX_WISE : Kick out -- ("
                        : "ExpandPat() - SUFFIX_WISE : Kick out -- (");
      velm::CharStrPrint(os, p.symbols()) << ", " << p.support() << ")\n";
      os.flush();
    }
    stack_.Delete(top);
    if (p.seedIndex >= 0) {
      // An elementary pattern stays filed, alive as a candidate for others.
      top->item = nullptr;
    } else {
      TakeOverRun(r, p);
    }
    Drop(top);
  }

  // The elementary patterns a combination begins and ends with, by seedIndex, and the entries
  // of their keys on those sides.
  struct Ends {
    std::int32_t seeds[2];
    DirEntry* entries[2];
  };

  // The elementary pattern a combination of `p` begins (side 0) or ends with. Its key on that
  // side is the combination's: an elementary pattern holds more fixed symbols than a key.
  static std::int32_t EndSeed(const Pattern& p, int side) {
    return p.seedIndex >= 0 ? p.seedIndex : p.endSeeds[side];
  }

  PatternNode* Push(Pattern& r, int suffixPhase, const Ends& ends) {
    auto* n = new Pattern(r.symbols());
    for (int side = 0; side < 2; ++side) {
      n->endSeeds[side] = ends.seeds[side];
      n->filedIn[side] = ends.entries[side];
    }
    // The combination's run on the offset stack becomes the new pattern's.
    MoveOffsets(r, *n);
    n->seqCount = r.seqCount;
    n->prefixBrackets = r.prefixBrackets;
    n->bracketCount = r.bracketCount;
    n->suffixPhase = suffixPhase;
    auto* node = new PatternNode(n);
    n->holder = node;
    stack_.InsertFirst(node);
    return node;
  }

  PatternNode* Pop(Pattern& p) {
    RemoveFromDirectories(p);
    PatternNode* top = p.holder;
    stack_.Delete(top);
    const int figure = flags_.bySequences ? p.seqCount : p.support();
    if (figure <= maxSupport_) {
      maximality_.RegisterMaximal(p);
      writer_.Write(p);
      writer_.Flush();
    }
    Drop(top);
    return NextPattern();
  }

  const RunFlags& flags_;
  const SequenceStore& store_;
  SampleSet& samples_;
  Directories& directories_;
  PatternList& stack_;
  Convolver& convolver_;
  MaximalityDirectory& maximality_;
  OffsetStack& offsetStack_;
  PatternWriter& writer_;
  const DiagnosisLog& diagnosis_;
  ProgressMeter& progress_;
  const int cl_, maxSupport_, minSupport_;
  std::vector<CHAR> key_;
  std::vector<std::uint64_t> focusSketch_;
  std::vector<std::uint32_t> meetable_;
  std::vector<std::int32_t> shared_;
  KeyVerdicts keys_;
  std::unique_ptr<PairVerdicts> verdicts_;
};

}  // namespace

void ExpandPat(const ExpansionLimits& limits, const RunFlags& flags, const SequenceStore& store,
               SampleSet& samples, Directories& directories, PatternList& stack,
               Convolver& convolver, MaximalityDirectory& maximality, OffsetStack& offsetStack,
               PatternWriter& writer, const DiagnosisLog& diagnosis, ProgressMeter& progress) {
  Expander(limits, flags, store, samples, directories, stack, convolver, maximality, offsetStack,
           writer, diagnosis, progress)
      .Run();
}

}  // namespace velmora
