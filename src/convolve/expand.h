#pragma once
// The convolution phase: grows patterns on the PatternStack from the elementary patterns,
// drops those a combination makes redundant, and hands the maximal ones to the writer.

#include "pattern/records.h"

namespace velmora {

class Convolver;
class DiagnosisLog;
class MaximalityDirectory;
class OffsetStack;
class PatternWriter;
class ProgressMeter;
struct Directories;
struct RunFlags;
struct SampleSet;
struct SequenceStore;

struct ExpansionLimits {
  int convolutionLen;
  int maxSupport;
  int minSupport;
};

/// Takes the elementary patterns out of `samples` one by one and expands each on `stack`;
/// every pattern dropped gives its offsets back to `offsetStack`. Writes (flushed) every
/// maximal pattern whose support is at most MaxSupport. `progress` hears of every
/// elementary pattern taken.
void ExpandPat(const ExpansionLimits& limits, const RunFlags& flags, const SequenceStore& store,
               SampleSet& samples, Directories& directories, PatternList& stack,
               Convolver& convolver, MaximalityDirectory& maximality, OffsetStack& offsetStack,
               PatternWriter& writer, const DiagnosisLog& diagnosis, ProgressMeter& progress);

}  // namespace velmora
