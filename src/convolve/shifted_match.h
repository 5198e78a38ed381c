#pragma once
// The inner steps of a merge and of its test against a focus's map: which offsets of one
// ascending run, moved by a shift, are also in another ascending run, or fall in blocks a map
// marked. With vector instructions (where the processor has them) eight offsets are taken at
// once, so that neither step takes a branch that depends on the offsets.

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

/// A bit per offset of `offsets` (`count` of them, at most 32): set where the offset, moved by
/// `shift`, falls in a block (of 1 << `blockShift` positions) whose bit `map` has set.
std::uint32_t MarkedMask(const std::int32_t* offsets, int count, std::int32_t shift, int blockShift,
                         const std::uint64_t* map);

/// The same without vector instructions.
std::uint32_t MarkedMaskScalar(const std::int32_t* offsets, int count, std::int32_t shift,
                               int blockShift, const std::uint64_t* map);

}  // namespace velmora
