#include "convolve/expand.h"

#include <algorithm>
#include <vector>

#include "run/report.h"
#include "run/session.h"

namespace velmora {
namespace {

using velm::CHAR;

enum class Phase { kPrefixWise, kSuffixWise };

class Expander {
 public:
  Expander(Session& session, int convolutionLen, int maxSupport, int minSupport)
      : s_(session),
        flags_(session.options.flags),
        stack_(session.patternStack),
        report_{session.options.flags, session.brackets, session.store},
        cl_(convolutionLen),
        maxSupport_(maxSupport),
        minSupport_(minSupport) {}

  void Run() {
    PatternNode* top = NextPattern();
    while (top != nullptr) {
      Pattern& p = *top->item;
      if (p.suffixPhase == 0) {
        if (Extend(top, Phase::kPrefixWise)) continue;
        // Prefix-wise candidates are used up: the suffix-wise phase follows.
        p.suffixPhase = 1;
        p.resumeAt = nullptr;
        top = NextPattern();
      } else {
        if (Extend(top, Phase::kSuffixWise)) continue;
        top = Pop(p);
      }
    }
  }

 private:
  // The stack's top, or the next elementary pattern that is not already covered.
  PatternNode* NextPattern() {
    if (stack_.IsEmpty() == 0) return stack_.first;
    PatternList& samples = s_.samples.sampleList;
    while (PatternNode* n = samples.first) {
      samples.Delete(n);
      if (s_.maximality.IsMaximal(*n->item)) {
        n->item->suffixPhase = 0;
        stack_.InsertFirst(n);
        return n;
      }
      RemoveFromDirectories(s_.directories, *n->item, cl_);
      Drop(n);
    }
    return nullptr;
  }

  // Releases a node with its pattern and gives the pattern's offsets back.
  void Drop(PatternNode* node) {
    if (node->item != nullptr) GiveOffsets(s_.offsetStack, *node->item);
    delete node;
  }

  // Walks the candidates of the phase from where the last visit stopped. True when the top
  // changed (a push or a kick-out; `top` is then the node to go on with, or null at the end);
  // false when the candidates are used up.
  bool Extend(PatternNode*& top, Phase phase) {
    Pattern& p = *top->item;
    const bool prefixWise = phase == Phase::kPrefixWise;
    const int len = velm::CharStrLength(p.symbols());
    key_.resize(static_cast<std::size_t>(len) + 1);
    CHAR* key = prefixWise ? PrefixKey(p, cl_, key_.data()) : SuffixKey(p, cl_, key_.data());
    const int keyLen = velm::CharStrLength(key);
    PatternNode* c = p.resumeAt != nullptr ? p.resumeAt->next : FirstCandidate(key, prefixWise);

    for (; c != nullptr; c = c->next) {
      Pattern& candidate = *c->item;
      Pattern* r = prefixWise
                       ? s_.convolver.Convolve(p, candidate, keyLen, cl_, minSupport_)
                       : s_.convolver.Convolve(candidate, p, keyLen, cl_, minSupport_);
      p.resumeAt = c;
      if (r == nullptr) continue;
      const bool kickedOut = r->support() == p.support();
      if (kickedOut) KickOut(top, *r, prefixWise);
      if (s_.maximality.IsMaximal(*r)) {
        top = Push(*r, prefixWise ? 0 : 1);
        return true;
      }
      GiveOffsets(s_.offsetStack, *r);
      if (kickedOut) {
        top = NextPattern();
        return true;
      }
    }
    return false;
  }

  PatternNode* FirstCandidate(const CHAR* key, bool prefixWise) {
    Directories& d = s_.directories;
    d.scratchKey = key;
    // Left partners end with our prefix key; right partners start with our suffix key.
    auto* entry = (prefixWise ? d.suffix : d.prefix)->Search(d.scratchKey);
    return entry != nullptr ? entry->item->patterns.first : nullptr;
  }

  // A kicked-out combined pattern's run lies just below the combination's, on top of the
  // offset stack. The combination has as many offsets, so it moves into that run and the
  // stack stays in order.
  void TakeOverRun(Pattern& r, Pattern& p) {
    std::copy(r.offsets, r.offsets + r.offsetCount, p.offsets);
    GiveOffsets(s_.offsetStack, r);
    MoveOffsets(p, r);
  }

  void KickOut(PatternNode* top, Pattern& r, bool prefixWise) {
    Pattern& p = *top->item;
    if (flags_.combineDebug && s_.diagnosis.trace() != nullptr) {
      std::ostream& os = *s_.diagnosis.trace();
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
    RemoveFromDirectories(s_.directories, p, cl_);
    PatternNode* top = p.holder;
    stack_.Delete(top);
    const int figure = flags_.bySequences ? p.seqCount : p.support();
    if (figure <= maxSupport_) {
      s_.maximality.RegisterMaximal(p);
      WritePatternLine(s_.files.results, report_, p);
      s_.files.results.flush();
    }
    Drop(top);
    return NextPattern();
  }

  Session& s_;
  const RunFlags& flags_;
  PatternList& stack_;
  ReportContext report_;
  const int cl_, maxSupport_, minSupport_;
  std::vector<CHAR> key_;
};

}  // namespace

void ExpandPat(Session& session, int convolutionLen, int maxSupport, int minSupport) {
  Expander(session, convolutionLen, maxSupport, minSupport).Run();
}

}  // namespace velmora
