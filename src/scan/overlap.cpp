#include "scan/overlap.h"

namespace velmora {

void RemoveOverlaps(Pattern& p, const std::int32_t* positions) {
  const std::int32_t n = velm::CharStrLength(p.symbols());
  // The kept offsets form a stack: each offset meets the one now before it, so after a pair
  // goes, the next offset meets the one before the pair.
  std::int32_t kept = 0;
  for (std::int32_t k = 0; k < p.offsetCount; ++k) {
    const std::int32_t x = p.offsets[k];
    if (kept > 0) {
      const std::int32_t before = p.offsets[kept - 1];
      if (positions[before] == positions[x] && x - before < n) {
        --kept;
        continue;
      }
    }
    p.offsets[kept++] = x;
  }
  p.offsetCount = kept;
  int count = 0;
  for (std::int32_t k = 0; k < kept; ++k) {
    if (k == 0 || positions[p.offsets[k - 1]] != positions[p.offsets[k]]) ++count;
  }
  p.seqCount = count;
}

}  // namespace velmora
