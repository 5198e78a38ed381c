/*
 * Checks the free functions on symbol arrays that end in kEnd: comparing, copying, appending,
 * measuring and printing. Symbols are plain numbers, so 0 and values above 255 count as content,
 * and only kEnd stops a scan.
 */
#include "velm/symbol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace velm {
namespace {

std::vector<CHAR> Str(std::initializer_list<CHAR> symbols) {
  std::vector<CHAR> s(symbols);
  s.push_back(kEnd);
  return s;
}

TEST(SymbolTest, CharStrCompareGivesTheFirstDifferenceOrThePrefixOrder) {
  struct Case {
    std::vector<CHAR> a, b;
    int expected;
  };
  // Differing symbols give their difference, as 300 - 66 = 234. A proper prefix gives just -1 or
  // 1, whatever symbol follows it.
  const Case cases[] = {
      {Str({65, 66}), Str({65, 67}), -1},
      {Str({65, 300}), Str({65, 66}), 234},
      {Str({65}), Str({65, 66}), -1},
      {Str({65, 66}), Str({65}), 1},
      {Str({}), Str({}), 0},
      {Str({0, 455}), Str({0, 455}), 0},
      {Str({}), Str({0}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    EXPECT_EQ(CharStrCompare(c.a.data(), c.b.data()), c.expected);
  }
}

TEST(SymbolTest, CopyAndAppendMoveTheTerminator) {
  std::vector<CHAR> buffer(8, 99);
  const std::vector<CHAR> ab = Str({65, 66});
  const std::vector<CHAR> dotC = Str({0, 300});
  EXPECT_EQ(CharStrCopy(buffer.data(), ab.data()), buffer.data());
  EXPECT_EQ(CharStrAppend(buffer.data(), dotC.data()), buffer.data());
  // Appending overwrites the first terminator at index 2 and sets a new one at index 4. The 99s
  // behind it prove that nothing was written further on.
  EXPECT_EQ(buffer, (std::vector<CHAR>{65, 66, 0, 300, kEnd, 99, 99, 99}));
  EXPECT_EQ(CharStrLength(buffer.data()), 4);
  EXPECT_EQ(CharStrLength(Str({}).data()), 0);
}

TEST(SymbolTest, CharStrPrintWritesSignedNumbersThenMinusOne) {
  struct Case {
    std::vector<CHAR> s;
    const char* expected;
  };
  const Case cases[] = {
      {Str({65, 0, 66}), "65 0 66 -1"},
      {Str({}), "-1"},
      {Str({455}), "455 -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::ostringstream os;
    EXPECT_EQ(&CharStrPrint(os, c.s.data()), &os);
    EXPECT_EQ(os.str(), c.expected);
  }
}

}  // namespace
}  // namespace velm
