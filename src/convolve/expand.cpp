#include "convolve/expand.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "base/diagnosis.h"
#include "base/flags.h"
#include "base/progress.h"
#include "base/threads.h"
#include "convolve/convolve.h"
#include "convolve/maximality.h"
#include "convolve/orderings.h"
#include "convolve/verdicts.h"
#include "pattern/offset_stack.h"
#include "pattern/pattern_writer.h"
#include "pattern/samples.h"

namespace velmora {
namespace {

using velm::CHAR;

enum class Phase { kPrefixWise, kSuffixWise };

class Expander {
 public:
  Expander(const ExpansionLimits& limits, const RunFlags& flags, SampleSet& samples,
           Directories& directories, PatternList& stack, Convolver& convolver,
           MaximalityDirectory& maximality, OffsetStack& offsetStack, PatternWriter& writer,
           const DiagnosisLog& diagnosis, ProgressMeter& progress)
      : flags_(flags),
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
    // Traces show every pair as it is tried, so they leave the pairs to this thread; so do
    // runs too small to repay starting threads.
    constexpr int kLeastSeeds = 1024;
    const int threads = ThreadCount();
    if (threads > 1 && samples_.sampleList.size >= kLeastSeeds &&
        !(flags_.combineDebug && diagnosis_.trace() != nullptr)) {
      // The SampleList holds the elementary patterns in the order they are taken.
      std::vector<Pattern*> seeds;
      seeds.reserve(static_cast<std::size_t>(samples_.sampleList.size));
      for (PatternNode* n = samples_.sampleList.first; n != nullptr; n = n->next) {
        seeds.push_back(n->item);
      }
      if (PairVerdicts::Worthwhile(convolver_, seeds, cl_, minSupport_)) {
        verdicts_ = std::make_unique<PairVerdicts>(threads - 1, convolver_, std::move(seeds), cl_,
                                                   minSupport_);
        if (!verdicts_->Working()) verdicts_.reset();
      }
    }
    PatternNode* top = NextPattern();
    while (top != nullptr) {
      Pattern& p = *top->item;
      if (p.suffixPhase == 0) {
        if (Extend(top, Phase::kPrefixWise)) continue;
        // Prefix-wise candidates are used up: the suffix-wise phase follows.
        p.suffixPhase = 1;
        p.resumeAt = nullptr;
        p.resumeIndex = -1;
        top = NextPattern();
      } else {
        if (Extend(top, Phase::kSuffixWise)) continue;
        top = Pop(p);
      }
    }
    verdicts_.reset();
    for (PatternNode* n : kept_) Release(n);
  }

 private:
  // The stack's top, or the next elementary pattern that is not already covered.
  PatternNode* NextPattern() {
    if (stack_.IsEmpty() == 0) return stack_.first;
    PatternList& samples = samples_.sampleList;
    while (PatternNode* n = samples.first) {
      samples.Delete(n);
      progress_.Seed();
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

  // Releases a node with its pattern and gives the pattern's offsets back. While workers judge
  // pairs, an elementary pattern is kept to the end instead: they may still read it.
  void Drop(PatternNode* node) {
    if (verdicts_ != nullptr && node->item != nullptr && node->item->seedIndex >= 0) {
      kept_.push_back(node);
      return;
    }
    Release(node);
  }

  void Release(PatternNode* node) {
    if (node->item != nullptr) GiveOffsets(offsetStack_, *node->item);
    delete node;
  }

  // Walks the candidates of the phase from where the last visit stopped. True when the top
  // changed (a push or a kick-out; `top` is then the node to go on with, or null at the end);
  // false when the candidates are used up.
  bool Extend(PatternNode*& top, Phase phase) {
    Pattern& p = *top->item;
    const bool prefixWise = phase == Phase::kPrefixWise;
    // An elementary pattern was filed under its key, beside the entry of its partners.
    const DirEntry* own = p.seedIndex >= 0 ? p.filedIn[prefixWise ? 0 : 1] : nullptr;
    const CHAR* key = own != nullptr ? own->str : Key(p, prefixWise);
    const int keyLen = velm::CharStrLength(key);
    if (verdicts_ != nullptr && own != nullptr) {
      return ExtendJudged(top, prefixWise, keyLen, verdicts_->Passing(p.seedIndex, prefixWise));
    }
    PatternNode* c = nullptr;
    if (p.resumeAt != nullptr) {
      c = p.resumeAt->next;
    } else if (const DirEntry* entry = own != nullptr ? own->twin : Candidates(key, prefixWise)) {
      c = entry->patterns.first;
    }
    if (c == nullptr) return false;
    convolver_.Focus(p, prefixWise, keyLen);

    for (; c != nullptr; c = c->next) {
      Pattern& candidate = *c->item;
      // The candidates lie scattered in memory and most are read only briefly: the next one's
      // pattern, sequence set and offsets are asked for while this one is merged.
      if (const PatternNode* n = c->next; n != nullptr && n->item != nullptr) {
        const Pattern* next = n->item;
        __builtin_prefetch(next);
        __builtin_prefetch(n->next);
        __builtin_prefetch(next->seqSet);
        __builtin_prefetch(next->offsets);
      }
      p.resumeAt = c;
      if (Try(top, candidate, prefixWise, keyLen)) return true;
    }
    return false;
  }

  // An elementary pattern's pairs were judged ahead: only the partners that passed are tried,
  // in the order filed (the order of the directory's list), passing over those that have left
  // the directories since. Where the walk stopped is kept as the partner's index.
  bool ExtendJudged(PatternNode*& top, bool prefixWise, int keyLen, const std::uint64_t* passing) {
    Pattern& p = *top->item;
    const DirEntry* entry = p.filedIn[prefixWise ? 0 : 1]->twin;
    if (entry == nullptr) return false;
    const std::size_t n = entry->filed.size();
    bool focused = false;
    for (std::size_t k = static_cast<std::size_t>(p.resumeIndex + 1); k < n;) {
      const std::uint64_t rest = passing[k / 64] >> (k % 64);
      if (rest == 0) {
        k = (k / 64 + 1) * 64;
        continue;
      }
      k += static_cast<std::size_t>(std::countr_zero(rest));
      if (k >= n) break;
      Pattern& candidate = *entry->filed[k];
      p.resumeIndex = static_cast<std::int32_t>(k);
      ++k;
      if (candidate.unfiled.load(std::memory_order_relaxed)) continue;
      if (!focused) {
        convolver_.Focus(p, prefixWise, keyLen);
        focused = true;
      }
      if (Try(top, candidate, prefixWise, keyLen)) return true;
    }
    return false;
  }

  // Pairs the top with one candidate. True when the top changed.
  bool Try(PatternNode*& top, Pattern& candidate, bool prefixWise, int keyLen) {
    Pattern& p = *top->item;
    Pattern* r = prefixWise ? convolver_.Convolve(p, candidate, keyLen, cl_, minSupport_)
                            : convolver_.Convolve(candidate, p, keyLen, cl_, minSupport_);
    if (r == nullptr) return false;
    const bool kickedOut = r->support() == p.support();
    if (kickedOut) KickOut(top, *r, prefixWise);
    if (maximality_.IsMaximal(*r)) {
      top = Push(*r, prefixWise ? 0 : 1);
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

  DirEntry* Candidates(const CHAR* key, bool prefixWise) {
    Directories& d = directories_;
    d.scratchKey = key;
    // Left partners end with our prefix key; right partners start with our suffix key.
    auto* entry = (prefixWise ? d.suffix : d.prefix)->Search(d.scratchKey);
    return entry != nullptr ? entry->item : nullptr;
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
    if (p.prefixEntry != nullptr) {
      // A filed elementary pattern stays alive as a candidate for others.
      top->item = nullptr;
    } else {
      TakeOverRun(r, p);
    }
    Drop(top);
  }

  PatternNode* Push(Pattern& r, int suffixPhase) {
    auto* n = new Pattern(r.symbols());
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
  std::unique_ptr<PairVerdicts> verdicts_;
  std::vector<PatternNode*> kept_;  // elementary patterns dropped while workers may read them
};

}  // namespace

void ExpandPat(const ExpansionLimits& limits, const RunFlags& flags, SampleSet& samples,
               Directories& directories, PatternList& stack, Convolver& convolver,
               MaximalityDirectory& maximality, OffsetStack& offsetStack, PatternWriter& writer,
               const DiagnosisLog& diagnosis, ProgressMeter& progress) {
  Expander(limits, flags, samples, directories, stack, convolver, maximality, offsetStack, writer,
           diagnosis, progress)
      .Run();
}

}  // namespace velmora
