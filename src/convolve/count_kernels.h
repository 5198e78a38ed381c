#pragma once
// The inner steps of the tests on count sketches (a byte per block of positions, counting up
// to 255, which stands for any count from there) and on bitmaps. With vector instructions
// (where the processor has them) 32 blocks, or 512 bits, are taken at once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

/// Blocks a count sketch holds at most.
inline constexpr int kMostCountBlocks = 256;
/// Count sketches bound a pair's merge per group of this many blocks.
inline constexpr int kBlocksPerGroup = 8;

/// Of the count sketches `first` + i of `table` (`bytes` each, a multiple of 32) for the bits i
/// of `among`, those that may share `minSupport` occurrences with `focus`: the sum over blocks
/// of the smaller counts reaches it, or a block holds 255 in both.
std::uint64_t CountsReaching(const std::uint8_t* focus, const std::uint8_t* table,
                             std::size_t bytes, std::size_t first, std::uint64_t among,
                             int minSupport);

/// The same without vector instructions.
std::uint64_t CountsReachingScalar(const std::uint8_t* focus, const std::uint8_t* table,
                                   std::size_t bytes, std::size_t first, std::uint64_t among,
                                   int minSupport);

/// Writes into `shared` (bytes / kBlocksPerGroup cells) the sum of the smaller counts of `a`
/// and `b` per group of blocks; false where a block holds 255 in both, which bounds nothing.
bool SharedPerGroup(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
                    std::int32_t* shared);

/// The same without vector instructions.
bool SharedPerGroupScalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
                          std::int32_t* shared);

/// Appends to `found`, as i << 32 | j, every pair of the bitmaps a_i (`countA` side by side,
/// `words` each) and b_j (`countB` of them) that hold at least `least` bits in common.
void PairsSharing(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                  std::size_t countB, std::size_t words, int least,
                  std::vector<std::uint64_t>& found);

/// Of the `pairs` (i << 32 | j) of those bitmaps, appends to `found` those that hold at least
/// `least` bits in common, in the same order.
void ListedPairsSharing(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                        int least, const std::vector<std::uint64_t>& pairs,
                        std::vector<std::uint64_t>& found);

/// The same two without vector instructions.
void PairsSharingScalar(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                        std::size_t countB, std::size_t words, int least,
                        std::vector<std::uint64_t>& found);
void ListedPairsSharingScalar(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                              int least, const std::vector<std::uint64_t>& pairs,
                              std::vector<std::uint64_t>& found);

}  // namespace velmora
