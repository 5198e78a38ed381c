#pragma once
// The inner steps of the scan's grouping: the symbols at a position counted, and the
// occurrences of a partial pattern that have one of some symbols there taken out in order.
// With vector instructions (where the processor has them) 64 symbols are compared, and 16
// occurrences taken, at once.

#include <cstdint>

namespace velmora {

/// Symbols a gather compares with at most.
inline constexpr int kMostGathered = 16;

/// Whether Gather takes the vector instructions; where not, a grouping in one pass over the
/// occurrences is quicker than a gather for each symbol.
bool GatherIsVectored();

/// Of `n` occurrences, those whose symbol (`symbolAt[k]`, 0 for none) is one of `symbols`
/// (`count` of them, at most kMostGathered, none 0): their offsets and sequences, in order,
/// from `outOffset` and `outSeq` on. Returns how many; up to 15 cells past those may be
/// written over.
std::int32_t Gather(const std::uint8_t* symbolAt, std::int32_t n, const std::uint8_t* symbols,
                    int count, const std::int32_t* offset, const std::int32_t* seq,
                    std::int32_t* outOffset, std::int32_t* outSeq);

/// The same without vector instructions.
std::int32_t GatherScalar(const std::uint8_t* symbolAt, std::int32_t n, const std::uint8_t* symbols,
                          int count, const std::int32_t* offset, const std::int32_t* seq,
                          std::int32_t* outOffset, std::int32_t* outSeq);

/// Symbols a count looks for at most.
inline constexpr int kMostCounted = 32;

/// Adds to `counts[symbols[m]]` how many of the `n` bytes of `row` are `symbols[m]`, for each
/// of the `count` symbols (at most kMostCounted, all different).
void CountSymbols(const std::uint8_t* row, std::int32_t n, const std::uint8_t* symbols, int count,
                  std::int32_t* counts);

/// The same without vector instructions.
void CountSymbolsScalar(const std::uint8_t* row, std::int32_t n, const std::uint8_t* symbols,
                        int count, std::int32_t* counts);

/// The number of different values in `n` ascending ones.
int DistinctAscending(const std::int32_t* values, std::int32_t n);

}  // namespace velmora
