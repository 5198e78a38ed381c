#pragma once
// The seed scan: grows every well-supported symbol depth-first into the elementary patterns
// (exactly PatternLen fixed symbols within TemplateLen positions). They go into the
// SampleList, or with -s straight to the pattern writer.

namespace velmora {

class DiagnosisLog;
class OffsetStack;
class PatternWriter;
class ProgressMeter;
class SymbolOffsetLists;
struct BracketTable;
struct RunFlags;
struct SampleSet;
struct SequenceStore;

struct ScanLimits {
  int templateLen;
  int patternLen;
  int minSupport;
  int convolutionLen;
};

/// Reads `store` and the seeds in `seeds`, which it empties when done. Takes each kept
/// pattern's offsets on `offsetStack`; fills `samples` unless -s, where it writes instead.
/// `progress` hears of every seed scanned.
void GenerateSampleList(const ScanLimits& limits, const RunFlags& flags, const SequenceStore& store,
                        const BracketTable& brackets, SymbolOffsetLists& seeds,
                        OffsetStack& offsetStack, PatternWriter& writer, DiagnosisLog& diagnosis,
                        SampleSet& samples, ProgressMeter& progress);

}  // namespace velmora
