#include "scan/gather_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velmora {
namespace {

// Runs of every length around the vector widths (16 and 64), symbols rare and common, one
// wanted or several; the vector gather and the plain one take out, in order, what a look at
// each occurrence takes, and the distinct sequences among them are counted.
TEST(Gather, TakesOutTheOccurrencesOfTheWantedSymbolsInOrder) {
  std::mt19937 rng(13);
  for (int trial = 0; trial < 2000; ++trial) {
    const auto n = static_cast<std::int32_t>(rng() % 200);
    const int kinds = 1 + static_cast<int>(rng() % 20);
    std::vector<std::uint8_t> symbolAt(static_cast<std::size_t>(n));
    std::vector<std::int32_t> offset(symbolAt.size());
    std::vector<std::int32_t> seq(symbolAt.size());
    std::int32_t at = 0;
    std::int32_t s = 0;
    for (std::size_t k = 0; k < symbolAt.size(); ++k) {
      // 0 stands for none.
      symbolAt[k] = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(kinds + 1));
      at += 1 + static_cast<std::int32_t>(rng() % 5);
      s += rng() % 3 == 0 ? 1 : 0;
      offset[k] = at;
      seq[k] = s;
    }
    std::vector<std::uint8_t> wanted;
    for (int m = 0, count = 1 + static_cast<int>(rng() % 4); m < count; ++m) {
      wanted.push_back(static_cast<std::uint8_t>(1 + rng() % static_cast<unsigned>(kinds)));
    }
    std::vector<std::int32_t> wantOffset;
    std::vector<std::int32_t> wantSeq;
    for (std::size_t k = 0; k < symbolAt.size(); ++k) {
      for (const std::uint8_t c : wanted) {
        if (symbolAt[k] == c) {
          wantOffset.push_back(offset[k]);
          wantSeq.push_back(seq[k]);
          break;
        }
      }
    }
    int distinct = 0;
    for (std::size_t k = 0; k < wantSeq.size(); ++k) {
      distinct += k == 0 || wantSeq[k] != wantSeq[k - 1] ? 1 : 0;
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    for (const auto gather : {Gather, GatherScalar}) {
      // Room for what may be written past the last one taken.
      std::vector<std::int32_t> gotOffset(symbolAt.size() + 16, -1);
      std::vector<std::int32_t> gotSeq(gotOffset.size(), -1);
      const std::int32_t got =
          gather(symbolAt.data(), n, wanted.data(), static_cast<int>(wanted.size()), offset.data(),
                 seq.data(), gotOffset.data(), gotSeq.data());
      gotOffset.resize(static_cast<std::size_t>(got));
      gotSeq.resize(gotOffset.size());
      EXPECT_EQ(gotOffset, wantOffset);
      EXPECT_EQ(gotSeq, wantSeq);
      EXPECT_EQ(DistinctAscending(gotSeq.data(), got), distinct);
    }
  }
}

// Rows of every length around 64, of few kinds of bytes and of many: the vector count and
// the plain one add what a look at each byte counts, and leave other symbols' counts alone.
TEST(CountSymbols, AddsHowManyBytesOfEachSymbolARowHolds) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 1000; ++trial) {
    const auto n = static_cast<std::int32_t>(rng() % 300);
    const int kinds = 1 + static_cast<int>(rng() % kMostCounted);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(n));
    for (std::uint8_t& c : row)
      c = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(kinds + 1));
    std::vector<std::uint8_t> symbols;
    for (int c = 1; c <= kinds; ++c) {
      if (rng() % 4 != 0) symbols.push_back(static_cast<std::uint8_t>(c));
    }
    std::vector<std::int32_t> want(256, 7);
    for (const std::uint8_t c : symbols) {
      for (const std::uint8_t b : row) want[c] += b == c ? 1 : 0;
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    for (const auto count : {CountSymbols, CountSymbolsScalar}) {
      std::vector<std::int32_t> got(256, 7);
      count(row.data(), n, symbols.data(), static_cast<int>(symbols.size()), got.data());
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace velmora
