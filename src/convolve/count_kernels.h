#pragma once
// The inner steps of the tests on count sketches (a byte per block of positions, counting up
// to 255, which stands for any count from there) and on bitmaps, and of the drawing of bitmaps
// over the places a key starts at. With vector instructions (where the processor has them) 32
// blocks, 512 bits or 16 places are taken at once.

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

/// For the words `from` to `to` of `marks`: writes into `before` at each the marked cells of the
/// words from `from` below it, counted on from `places`, which moves on past all of them, and
/// into `used` each word with a mark, ascending. Returns how many words it wrote to `used`,
/// which has room for to - from + 17; `before` has room for 8 words past `to`.
std::size_t CountPlaces(const std::uint64_t* marks, std::uint32_t from, std::uint32_t to,
                        std::uint32_t* before, std::uint32_t* used, std::uint32_t& places);
std::size_t CountPlacesScalar(const std::uint64_t* marks, std::uint32_t from, std::uint32_t to,
                              std::uint32_t* before, std::uint32_t* used, std::uint32_t& places);

/// The places of the cells `offsets` + `shift` (`n` of them, ascending) among the cells marked in
/// `marks` (a bit per cell): the number of marked cells below each, from `before`, which holds
/// for each word of `marks` the marked cells of the words below it. With `onlyMarked`, cells
/// not marked are left out, and only the words of marked cells need their `before`. Writes the
/// places to `out`, which has room for n + 16, and returns how many it wrote.
std::size_t PlacesOf(const std::int32_t* offsets, std::size_t n, std::int32_t shift,
                     const std::uint64_t* marks, const std::uint32_t* before, bool onlyMarked,
                     std::uint32_t* out);
std::size_t PlacesOfScalar(const std::int32_t* offsets, std::size_t n, std::int32_t shift,
                           const std::uint64_t* marks, const std::uint32_t* before, bool onlyMarked,
                           std::uint32_t* out);

/// Sets in `row` (`words` words, cleared) the bits of the `count` places, ascending. `bytes` has
/// a byte for every bit of the row, all 0, and is left so.
void SetPlaces(const std::uint32_t* places, std::size_t count, std::size_t words,
               std::uint8_t* bytes, std::uint64_t* row);
void SetPlacesScalar(const std::uint32_t* places, std::size_t count, std::uint64_t* row);

/// The sequences among the bits both `a` and `b` (`words` each) hold, where bit p of `starts` is
/// set when place p begins a sequence's places (places ascend, and so do their sequences).
int SequencesHeld(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* starts,
                  std::size_t words);
int SequencesHeldScalar(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* starts,
                        std::size_t words);

/// The same two without vector instructions.
void PairsSharingScalar(const std::uint64_t* a, std::size_t countA, const std::uint64_t* b,
                        std::size_t countB, std::size_t words, int least,
                        std::vector<std::uint64_t>& found);
void ListedPairsSharingScalar(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                              int least, const std::vector<std::uint64_t>& pairs,
                              std::vector<std::uint64_t>& found);

}  // namespace velmora
