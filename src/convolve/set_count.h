#pragma once
// The count of sequences in both of two sequence sets: the first bound on a pair's support,
// taken before any offset is read. With many sequences it is hundreds of words, counted with
// the processor's own instruction where it has one.

#include <cstdint>

namespace velmora {

/// Bits set in both `a` and `b`, of `words` 32-bit words each.
int CountCommon(const std::int32_t* a, const std::int32_t* b, int words);

/// The same without the instruction.
int CountCommonPlain(const std::int32_t* a, const std::int32_t* b, int words);

}  // namespace velmora
