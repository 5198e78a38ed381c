#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/records.h"
#include "test_symbols.h"

namespace velmora {
namespace {

using test::Symbols;
using velm::CHAR;

// Letters are characters, '.' a dot, a digit a bracket class (see test_symbols.h).
TEST(CompareTest, ComparatorsOrderByShapeWithCharactersBeforeClasses) {
  struct Case {
    const char *a, *b;
    int prefixWise, suffixWise;
  };
  const Case cases[] = {
      {"XY.Z", "X.YZ", -1, 1},
      {"XYZ", "XY", 1, -1},  // suffix-wise A's next symbol, X, is fixed
      {"XY", "ZW", 0, 0},
      {"X.YZ", "YZ", 1, 1},  // suffix-wise A's next symbol is a dot
      {"X0", "XY", 1, 1},
      {"XY", "X0", -1, -1},
      {"0X", "X1", 1, -1},   // the first tie counts: from the start, or from the end
      {"0.1", "2.3", 0, 0},  // two different classes are no tie
      {"X.0", "0.X", -1, 1},
      {"X..Y", "0Y.Y", 1, 1},    // a dot decides over an earlier tie, from the start
      {"Y.Y0", "Y..X", -1, -1},  // and from the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const std::vector<CHAR> a = Symbols(c.a), b = Symbols(c.b);
    const Pattern pa(a.data()), pb(b.data());
    EXPECT_EQ(ComparePrefixWise(pa, pb), c.prefixWise);
    EXPECT_EQ(CompareSuffixWise(pa, pb), c.suffixWise);
    EXPECT_EQ(ComparePrefixWise(pb, pa), -c.prefixWise);
    EXPECT_EQ(CompareSuffixWise(pb, pa), -c.suffixWise);
  }
}

TEST(CompareTest, KeysTakeTheLeadingAndTrailingFixedSymbols) {
  struct Case {
    const char* pattern;
    int convolutionLen;
    const char *prefix, *suffix;
  };
  const Case cases[] = {
      {"X..Y.Z", 2, "X..Y", "Y.Z"}, {"X..Y.Z", 1, "X", "Z"},
      {"X..Y", 2, "X..Y", "X..Y"},  // two fixed symbols: its own keys
      {"0.1X", 2, "0.1", "1X"},     // classes count as fixed symbols
      {"X..Y.Z", 0, "", ""},        // no key at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::to_string(c.convolutionLen));
    const std::vector<CHAR> s = Symbols(c.pattern);
    const Pattern p(s.data());
    std::vector<CHAR> buffer(s.size() + 1, 99);
    EXPECT_EQ(PrefixKey(p, c.convolutionLen, buffer.data()), buffer.data());
    EXPECT_EQ(velm::CharStrCompare(buffer.data(), Symbols(c.prefix).data()), 0);
    std::fill(buffer.begin(), buffer.end(), 99);
    EXPECT_EQ(SuffixKey(p, c.convolutionLen, buffer.data()), buffer.data());
    EXPECT_EQ(velm::CharStrCompare(buffer.data(), Symbols(c.suffix).data()), 0);
  }
}

TEST(CompareTest, PrefixKeyOfAShortPatternIsTheWholePattern) {
  const std::vector<CHAR> s = Symbols("X.Y");
  const Pattern p(s.data());
  std::vector<CHAR> buffer(s.size(), 99);
  PrefixKey(p, 3, buffer.data());
  EXPECT_EQ(buffer, s);
}

}  // namespace
}  // namespace velmora
