#pragma once
// -r: occurrences of one pattern that overlap inside a sequence are removed in pairs.

#include "pattern/records.h"

namespace velmora {

/// Takes overlapping pairs out greedily from the front and recounts seqCount; `positions` is
/// the position table.
void RemoveOverlaps(Pattern& p, const std::int32_t* positions);

}  // namespace velmora
