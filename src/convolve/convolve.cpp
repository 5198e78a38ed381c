#include "convolve/convolve.h"

#include <algorithm>
#include <ostream>

#include "input/sequence_store.h"
#include "pattern/offset_stack.h"
#include "base/diagnosis.h"
#include "base/flags.h"

namespace velmora {
namespace {

int Figure(const Pattern& p, bool bySequences) {
  return bySequences ? p.seqCount : p.support();
}

}  // namespace

Convolver::Convolver(const RunFlags& flags, const DiagnosisLog& diagnosis,
                     const SequenceStore& store, OffsetStack& offsetStack)
    : flags_(flags),
      diagnosis_(diagnosis),
      store_(store),
      offsetStack_(offsetStack),
      // Left uninitialised: only the part a run uses becomes resident.
      workSymbols_(new velm::CHAR[kWorkPatternRoom + 1]),
      workRoom_(kWorkPatternRoom) {
  workSymbols_[0] = velm::kEnd;
  // The symbols live in a buffer of the convolver's, so that they can grow past the room.
  work_.Adopt(workSymbols_.get(), kWorkPatternRoom);
}

Convolver::~Convolver() { work_.Adopt(nullptr, -1); }

Pattern* Convolver::Convolve(Pattern& right, Pattern& left, int keyLen, int convolutionLen,
                             int minSupport) {
  work_.offsets = nullptr;
  work_.offsetCount = work_.offsetRoom = 0;
  work_.holder = work_.prefixEntry = work_.suffixEntry = work_.resumeAt = nullptr;
  work_.suffixPhase = 0;
  work_.gapSum = 0;
  work_.prefixBrackets = work_.bracketCount = 0;
  work_.seqCount = 0;

  if (flags_.bracketMode &&
      left.bracketCount + right.bracketCount - right.prefixBrackets > flags_.maxBracNum) {
    return nullptr;
  }

  const std::int32_t delta = velm::CharStrLength(left.symbols()) - keyLen;
  const bool tracing = flags_.combineDebug && diagnosis_.trace() != nullptr;
  const std::int32_t* positions = store_.positions.data();
  const std::int32_t* lo = left.offsets;
  const std::int32_t* ro = right.offsets;
  const std::int32_t ln = left.offsetCount;
  const std::int32_t rn = right.offsetCount;
  // The matches go straight to the top of the offset stack, where a kept combination's
  // offsets stay; a refused one takes nothing. An offset has at most one partner, so the
  // smaller run bounds the matches and the room can never overflow.
  std::int32_t* matches =
      offsetStack_.Room(static_cast<std::size_t>(std::max(1, std::min(ln, rn))));
  std::int32_t li = 0;
  std::int32_t ri = 0;
  int count = 0;
  int distinct = 0;
  std::int32_t lastSeq = -1;
  // The left occurrence at l continues into a right one exactly when l + delta is a right
  // offset of the same sequence. Both runs ascend, so one pass finds every match, and an
  // offset has at most one partner. A pair that cannot reach MinSupport any more is given up
  // early (what is left: the offsets on either side, and under -v the left sequences from
  // here on), unless the trace needs the final figure.
  int leftSeqsLeft = left.seqCount;
  std::int32_t leftSeq = ln > 0 ? positions[lo[0]] : -1;
  while (li < ln && ri < rn) {
    const std::int32_t l = lo[li];
    const std::int32_t r = ro[ri];
    if (l + delta > r) {
      ++ri;
      continue;
    }
    if (l + delta == r) {
      ++ri;
      const std::int32_t seq = positions[l];
      if (seq == positions[r]) {
        matches[count++] = l;
        if (seq != lastSeq) {
          ++distinct;
          lastSeq = seq;
        }
      }
    }
    if (++li < ln && positions[lo[li]] != leftSeq) {
      leftSeq = positions[lo[li]];
      --leftSeqsLeft;
    }
    if (!tracing) {
      const int reachable = flags_.bySequences ? distinct + std::min(leftSeqsLeft, rn - ri)
                                               : count + std::min(ln - li, rn - ri);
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
  offsetStack_.Take(static_cast<std::size_t>(count));
  work_.offsets = matches;
  work_.offsetCount = work_.offsetRoom = count;
  work_.seqCount = distinct;
  if (flags_.bracketMode) CountBrackets(work_, convolutionLen);
  return &work_;
}

void Convolver::Glue(const Pattern& left, const Pattern& right, int keyLen) {
  const int lenL = velm::CharStrLength(left.symbols());
  const int lenR = velm::CharStrLength(right.symbols());
  const std::size_t need = static_cast<std::size_t>(lenL + lenR - keyLen) + 1;
  if (need > static_cast<std::size_t>(workRoom_) + 1) {
    // A combination longer than the room: the buffer grows instead of overrunning.
    workRoom_ = static_cast<int>(need * 2);
    workSymbols_.reset(new velm::CHAR[static_cast<std::size_t>(workRoom_) + 1]);
    work_.Adopt(workSymbols_.get(), workRoom_);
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
