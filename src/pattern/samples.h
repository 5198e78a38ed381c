#pragma once
// SampleSet: what the scan hands to the convolution phase, the elementary patterns in the
// order they were found (the SampleList, which owns them), and the largest support among
// them. The orderings then put the list in prefix-wise order and fill the SampleArray and the
// seeds.

#include <memory>
#include <vector>

#include "base/uninitialized.h"
#include "pattern/records.h"
#include "pattern/symbol_blocks.h"

namespace velmora {

struct SampleSet {
  PatternList sampleList;
  // The elementary patterns' symbols: they live to the end of the run, as the set does.
  SymbolBlocks symbols{"SampleSet: elementary patterns' symbols"};
  int largestSampleSupport = 0;
  std::vector<PatternNode*> sampleArray;
  // The elementary patterns in the SampleList's order once the orderings are built (by
  // seedIndex), for the phases that walk them on threads.
  std::vector<Pattern*> seeds;
  // Per seed, the hash of its signature where the scan made it known, else 0: the expansion
  // asks for the signature's slot well ahead, without reading the scattered record.
  UnclearedVector<std::uint64_t> signatureHashes;
  // Elementary patterns the expansion is done with but could not free as it went (threads
  // were reading them). Freed with the set, which a run never frees: its end need not wait.
  std::vector<PatternNode*> retired;
  // With -s, what the scan's threads worked in, kept to the end of the run like the set.
  std::vector<std::shared_ptr<void>> kept;

  SampleSet() = default;
  SampleSet(const SampleSet&) = delete;
  SampleSet& operator=(const SampleSet&) = delete;
  ~SampleSet() {
    for (PatternNode* n : retired) delete n;
  }
};

}  // namespace velmora
