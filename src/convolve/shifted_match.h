#pragma once
// The inner step of a merge: which offsets of one ascending run, moved by a shift, are also in
// another ascending run. With vector instructions (where the processor has them) eight offsets
// of each run are compared at once, all against all, so that the walk takes no branch that
// depends on the offsets.

#include <cstdint>

namespace velmora {

/// A walk along two runs of distinct, ascending offsets, `a` and `b`: `i` and `j` are where it
/// stands in each.
struct ShiftedWalk {
  const std::int32_t* a;
  std::int32_t aCount;
  const std::int32_t* b;
  std::int32_t bCount;
  std::int32_t shift;
  std::int32_t i = 0;
  std::int32_t j = 0;
};

/// Walks on until `a`'s offsets before `aEnd` or all of `b`'s are passed, and writes, in order,
/// every offset x of `a` passed whose x + shift is in `b`. Returns how many it wrote; `out`
/// needs room for 7 more than that.
int MatchShifted(ShiftedWalk& walk, std::int32_t aEnd, std::int32_t* out);

/// The same walk without vector instructions.
int MatchShiftedScalar(ShiftedWalk& walk, std::int32_t aEnd, std::int32_t* out);

}  // namespace velmora
