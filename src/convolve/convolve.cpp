#include "convolve/convolve.h"

#include <algorithm>
#include <ostream>

#include "run/diagnosis.h"
#include "run/messages.h"
#include "run/options.h"

namespace velmora {
namespace {

constexpr Message kStackOverflow{velm::Out::kStderr, 1, "\nConvolve(): Stack Overflow!!!\n"};

int Figure(const Pattern& p, bool bySequences) {
  return bySequences ? p.seqCount : p.support();
}

}  // namespace

Convolver::Convolver(const RunFlags& flags, const DiagnosisLog& diagnosis)
    : flags_(flags),
      diagnosis_(diagnosis),
      workSymbols_(static_cast<std::size_t>(kWorkPatternRoom) + 1, velm::kEnd),
      matchStack_(static_cast<std::size_t>(kMatchStackSlots)) {
  // The symbols live in a buffer of the convolver's, so that they can grow past the room.
  work_.Adopt(workSymbols_.data(), kWorkPatternRoom);
}

Convolver::~Convolver() { work_.Adopt(nullptr, -1); }

Pattern* Convolver::Convolve(Pattern& right, Pattern& left, int keyLen, int convolutionLen,
                             int minSupport) {
  work_.offsets.Forget();
  work_.holder = work_.prefixEntry = work_.suffixEntry = work_.resumeAt = nullptr;
  work_.suffixPhase = 0;
  work_.gapSum = 0;
  work_.prefixBrackets = work_.bracketCount = 0;
  work_.seqCount = 0;

  if (flags_.bracketMode &&
      left.bracketCount + right.bracketCount - right.prefixBrackets > flags_.maxBracNum) {
    return nullptr;
  }

  const std::ptrdiff_t delta = velm::CharStrLength(left.symbols()) - keyLen;
  const bool tracing = flags_.combineDebug && diagnosis_.trace() != nullptr;
  OffsetNode* l = left.offsets.first;
  OffsetNode* r = right.offsets.first;
  int count = 0;
  int distinct = 0;
  std::int32_t lastSeq = -1;
  // What each list can still give: its nodes, and its sequences, not yet passed. A pair that
  // cannot reach MinSupport any more is given up early, unless the trace needs the figure.
  int nodesLeft[2] = {left.support(), right.support()};
  int seqsLeft[2] = {left.seqCount, right.seqCount};
  auto advance = [&](OffsetNode*& n, int side) {
    const std::int32_t seq = *n->item;
    n = n->next;
    --nodesLeft[side];
    if (n == nullptr || *n->item != seq) --seqsLeft[side];
  };
  while (l != nullptr && r != nullptr) {
    const std::int32_t seqL = *l->item;
    const std::int32_t seqR = *r->item;
    if (seqL < seqR) {
      advance(l, 0);
    } else if (seqL > seqR) {
      advance(r, 1);
    } else {
      const std::ptrdiff_t d = r->item - l->item;
      if (d == delta) {
        if (count >= kMatchStackSlots - 1) Fatal(kStackOverflow);
        matchStack_[static_cast<std::size_t>(count++)] = l;
        if (seqR != lastSeq) {
          ++distinct;
          lastSeq = seqR;
        }
        advance(l, 0);
      } else if (d < delta) {
        advance(r, 1);
      } else {
        advance(l, 0);
      }
    }
    if (!tracing) {
      const int reachable = flags_.bySequences ? distinct + std::min(seqsLeft[0], seqsLeft[1])
                                               : count + std::min(nodesLeft[0], nodesLeft[1]);
      if (reachable < minSupport) return nullptr;
    }
  }

  const int support = flags_.bySequences ? distinct : count;
  // A pattern must occur, whatever MinSupport says.
  const bool accepted = count > 0 && support >= minSupport;
  if (tracing) {
    Glue(left, right, keyLen);
    Trace(left, right, accepted, support);
  }
  if (!accepted) return nullptr;

  Glue(left, right, keyLen);
  for (int i = 0; i < count; ++i) {
    work_.offsets.InsertLast(new OffsetNode(matchStack_[static_cast<std::size_t>(i)]->item));
  }
  work_.seqCount = distinct;
  if (flags_.bracketMode) CountBrackets(work_, convolutionLen);
  return &work_;
}

void Convolver::Glue(const Pattern& left, const Pattern& right, int keyLen) {
  const int lenL = velm::CharStrLength(left.symbols());
  const int lenR = velm::CharStrLength(right.symbols());
  const std::size_t need = static_cast<std::size_t>(lenL + lenR - keyLen) + 1;
  if (need > workSymbols_.size()) {
    workSymbols_.resize(need * 2, velm::kEnd);
    work_.Adopt(workSymbols_.data(), static_cast<int>(workSymbols_.size()) - 1);
  }
  velm::CharStrCopy(work_.str, left.symbols());
  velm::CharStrCopy(work_.str + lenL, right.symbols() + keyLen);
}

void Convolver::Trace(const Pattern& left, const Pattern& right, bool accepted, int support) {
  std::ostream& os = *diagnosis_.trace();
  const bool bySeq = flags_.bySequences;
  os << "\nConvolve(): \n\tPatterns: --(";
  velm::CharStrPrint(os, left.symbols()) << ", " << Figure(left, bySeq) << ")--, --(";
  velm::CharStrPrint(os, right.symbols()) << ", " << Figure(right, bySeq) << ")--";
  os << (accepted ? "\n\tOK!!! New pattern: -- " : "\n\tNNNNNOK.... Failed pattern: -- ");
  os << "(";
  velm::CharStrPrint(os, work_.symbols()) << ", " << support << ")";
  os.flush();
}

}  // namespace velmora
