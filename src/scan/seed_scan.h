#pragma once
// The seed scan: loads the input, then grows every well-supported symbol depth-first into the
// elementary patterns (exactly PatternLen fixed symbols within TemplateLen positions). They go
// into the SampleList, or with -s straight into the results file.

#include <vector>

#include "pattern/records.h"

namespace velmora {

struct Session;

struct SampleSet {
  PatternList sampleList;
  int largestSampleSupport = 0;
  std::vector<PatternNode*> sampleArray;
};

void GenerateSampleList(Session& session, int templateLen, int patternLen, int minSupport,
                        int convolutionLen);

}  // namespace velmora
