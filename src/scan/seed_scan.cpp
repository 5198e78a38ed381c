#include "scan/seed_scan.h"

#include <array>
#include <bitset>
#include <iostream>
#include <string>

#include "run/report.h"
#include "run/session.h"
#include "scan/overlap.h"

namespace velmora {
namespace {

using velm::CHAR;

// The candidate slots of one extension level: an offset list and a sequence count per symbol,
// and which slots were filled, so that only those are visited (in ascending order).
struct Level {
  std::array<OffsetList, velm::kSymbolCount> lists;
  std::array<int, velm::kSymbolCount> seqCounts{};
  std::bitset<velm::kSymbolCount> filled;
};

class Scanner {
 public:
  Scanner(Session& session, int templateLen, int patternLen, int minSupport, int convolutionLen)
      : s_(session),
        flags_(session.options.flags),
        store_(session.store),
        report_{session.options.flags, session.brackets, session.store},
        w_(templateLen),
        l_(patternLen),
        k_(minSupport),
        cl_(convolutionLen),
        levels_(static_cast<std::size_t>(patternLen > 0 ? patternLen : 1)),
        symbols_(static_cast<std::size_t>((templateLen > patternLen ? templateLen : patternLen) + 2),
                 velm::kEnd) {}

  void Run() {
    SymbolOffsetLists& seeds = s_.offsetLists;
    for (int j = 0; j < velm::kSymbolCount; ++j) {
      OffsetList& list = seeds.symbolList(j);
      if (!Passes(list, seeds.symbolSeqCount(j))) continue;
      std::cout << "Scanning seed " << j << "\n" << std::flush;
      symbols_[0] = static_cast<CHAR>(j);
      symbols_[1] = velm::kEnd;
      int classes = flags_.bracketMode && j >= velm::kFirstClass ? 1 : 0;
      MakeIntoSample(list, seeds.symbolSeqCount(j), 1, 1, classes);
    }
    seeds.EmptyAll();
  }

 private:
  // A candidate must occur somewhere, whatever MinSupport says.
  bool Passes(const OffsetList& list, int seqCount) const {
    if (list.size == 0) return false;
    return (flags_.bySequences ? seqCount : list.size) >= k_;
  }

  void MakeIntoSample(const OffsetList& offs, int q, int start, int depth, int nb) {
    if (depth == l_) {
      Emit(offs, q);
      return;
    }
    Level& level = levels_[static_cast<std::size_t>(depth)];
    const int last = depth + w_ - l_;
    const bool gatherClasses = flags_.bracketMode && nb < flags_.maxBracNum;
    for (int i = start; i <= last; ++i) {
      for (OffsetNode* o = offs.first; o != nullptr; o = o->next) {
        int c = store_.CharAt(o->item, i);
        if (c <= 0) continue;  // past the end of the sequence, or a NUL byte
        if (flags_.uppercaseOnly && (c < 'A' || c > 'Z')) continue;
        Enter(level, c, o->item);
        if (gatherClasses) {
          for (velm::ListNode<int>* k = s_.brackets.ClassesOfChar(c).first; k != nullptr;
               k = k->next) {
            Enter(level, velm::kFirstClass + *k->item, o->item);
          }
        }
      }
      if (i > start) symbols_[static_cast<std::size_t>(i - 1)] = velm::kDot;
      for (std::size_t slot = level.filled._Find_first(); slot < level.filled.size();
           slot = level.filled._Find_next(slot)) {
        OffsetList& list = level.lists[slot];
        if (Passes(list, level.seqCounts[slot])) {
          symbols_[static_cast<std::size_t>(i)] = static_cast<CHAR>(slot);
          symbols_[static_cast<std::size_t>(i) + 1] = velm::kEnd;
          int classes = static_cast<int>(slot) >= velm::kFirstClass ? nb + 1 : nb;
          MakeIntoSample(list, level.seqCounts[slot], i + 1, depth + 1, classes);
        }
        list.Clear(1);
        level.seqCounts[slot] = 0;
      }
      level.filled.reset();
    }
  }

  static void Enter(Level& level, int slot, std::int32_t* offset) {
    level.filled.set(static_cast<std::size_t>(slot));
    EnterOffset(level.lists[static_cast<std::size_t>(slot)],
                level.seqCounts[static_cast<std::size_t>(slot)], offset);
  }

  void Emit(const OffsetList& offs, int q) {
    auto* p = new Pattern(symbols_.data());
    offs.CopyInto(p->offsets, 1);
    p->seqCount = q;
    if (flags_.bracketMode) CountBrackets(*p, cl_);
    if (flags_.removeOverlapping) {
      RemoveOverlaps(*p);
      if (!Passes(p->offsets, p->seqCount)) {
        delete p;
        return;
      }
    }
    if (flags_.sampleOnly) {
      WritePatternLine(s_.files.results, report_, *p);
      delete p;
      return;
    }
    auto* node = new PatternNode(p);
    s_.samples.sampleList.InsertLast(node);
    p->holder = node;
    int support = flags_.bySequences ? q : p->support();
    if (support > s_.samples.largestSampleSupport) s_.samples.largestSampleSupport = support;
  }

  Session& s_;
  const RunFlags& flags_;
  const SequenceStore& store_;
  ReportContext report_;
  const int w_, l_, k_, cl_;
  std::vector<Level> levels_;
  std::vector<CHAR> symbols_;
};

}  // namespace

void GenerateSampleList(Session& session, int templateLen, int patternLen, int minSupport,
                        int convolutionLen) {
  LoadSequences(session.files.input, session.options.inputFile, session.options.flags,
                session.brackets, session.diagnosis, session.store, session.offsetLists);
  session.diagnosis.Stamp("Starting the generation of samples.\n");
  Scanner(session, templateLen, patternLen, minSupport, convolutionLen).Run();
  session.diagnosis.Stamp("Done with the generation of samples.\n");
  SampleSet& samples = session.samples;
  samples.sampleArray.assign(static_cast<std::size_t>(samples.sampleList.size), nullptr);
  session.diagnosis.Note("There were " + std::to_string(samples.sampleList.size) +
                         " samples found\n");
}

}  // namespace velmora
