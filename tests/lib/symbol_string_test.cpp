/*
 * Exercises a symbol string that keeps its characters either in its own heap block or in a slot
 * carved from one process-wide arena. Most tests begin in heap mode, and those about the arena
 * call UseStaticAllocation first, then read Arena() to see how many slots each step takes. The
 * arithmetic rests on one rule: a capacity of n costs n + 1 slots, the extra one being for the
 * terminator. Death tests cover the exits taken when the arena has no room left.
 */
#include "velm/symbol_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

std::vector<CHAR> Str(std::initializer_list<CHAR> symbols) {
  std::vector<CHAR> s(symbols);
  s.push_back(kEnd);
  return s;
}

// The + 1 takes in the terminator, so the result compares directly with a vector from Str(). The
// string must have storage: a null str cannot be measured.
std::vector<CHAR> Contents(const String& s) {
  return std::vector<CHAR>(s.str, s.str + CharStrLength(s.str) + 1);
}

// The arena is process-wide: every test starts and ends in heap mode, with its strings gone.
class StringTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetArenaForTest(); }
  void TearDown() override { ReleaseArenaForTest(); }
};

TEST_F(StringTest, ConstructionSizesTheStorage) {
  const std::vector<CHAR> abc = Str({65, 66, 67});
  String empty(0);
  EXPECT_EQ(empty.capacity, 0);
  ASSERT_NE(empty.str, nullptr);
  EXPECT_EQ(empty.str[0], kEnd);

  // Capacity -1 marks a string without storage. It differs from capacity 0, which still owns one
  // character for the terminator.
  String none(-1);
  EXPECT_EQ(none.str, nullptr);
  EXPECT_EQ(none.capacity, -1);

  String fromNull(static_cast<const CHAR*>(nullptr));
  EXPECT_EQ(fromNull.str, nullptr);
  EXPECT_EQ(fromNull.capacity, -1);

  String chars(abc.data());
  EXPECT_EQ(chars.capacity, 3);
  EXPECT_NE(chars.str, abc.data());
  EXPECT_EQ(Contents(chars), abc);

  String roomy(10);
  // Three symbols fit into the ten reserved, so the capacity stays 10. The copy below must then
  // take over that capacity, not the length of 3.
  roomy = abc.data();
  String copy(roomy);
  EXPECT_EQ(copy.capacity, 10);
  EXPECT_NE(copy.str, roomy.str);
  EXPECT_EQ(Contents(copy), abc);

  String copyOfNone(none);
  EXPECT_EQ(copyOfNone.str, nullptr);
  EXPECT_EQ(copyOfNone.capacity, -1);
}

TEST_F(StringTest, AssignmentGrowsToTwiceTheNeedOnlyWhenTooSmall) {
  const std::vector<CHAR> five = Str({1, 2, 3, 4, 5});
  const std::vector<CHAR> two = Str({7, 8});
  String s(3);
  s = five.data();
  // Five symbols do not fit into 3, so the string grows to 2 * 5 = 10. The shorter text assigned
  // next must reuse that block, hence the same pointer.
  EXPECT_EQ(s.capacity, 10);
  EXPECT_EQ(Contents(s), five);
  const CHAR* storage = s.str;
  s = two.data();
  EXPECT_EQ(s.capacity, 10);
  EXPECT_EQ(s.str, storage);
  EXPECT_EQ(Contents(s), two);
  s = static_cast<const CHAR*>(nullptr);
  EXPECT_EQ(s.str, nullptr);
  EXPECT_EQ(s.capacity, -1);
}

TEST_F(StringTest, EqualityAndOrderFollowTheSymbols) {
  const std::vector<CHAR> a = Str({65, 66}), b = Str({65, 66}), c = Str({65, 67});
  String x(a.data()), y(b.data()), z(c.data());
  String roomy(9);
  roomy = a.data();
  EXPECT_TRUE(x == y);
  EXPECT_TRUE(x == roomy);  // capacity does not count
  EXPECT_FALSE(x == z);
  EXPECT_TRUE(x < z);
  EXPECT_FALSE(z < x);
  EXPECT_FALSE(x < y);
  std::ostringstream os;
  x.Print(os, z);
  // Print writes its argument z, not the string it is called on, and ends the line.
  EXPECT_EQ(os.str(), "65 67 -1\n");
}

TEST_F(StringTest, ArenaHoldsTwiceTheUnits) {
  UseStaticAllocation(5);
  const ArenaState arena = Arena();
  EXPECT_TRUE(arena.inUse);
  EXPECT_EQ(arena.size, 10u);
  EXPECT_EQ(arena.used, 0u);
}

TEST_F(StringTest, ArenaAssignmentReservesTwiceTheNeedOnce) {
  const std::vector<CHAR> five = Str({1, 2, 3, 4, 5});
  UseStaticAllocation(50);
  String s(3);
  // Capacity 3 takes 3 + 1 slots.
  EXPECT_EQ(Arena().used, 4u);
  s = five.data();
  EXPECT_EQ(s.capacity, 10);
  // The grown string takes 10 + 1 new slots while the first 4 stay counted: 4 + 11 = 15.
  EXPECT_EQ(Arena().used, 15u);
  s = five.data();
  EXPECT_EQ(Arena().used, 15u);
  EXPECT_EQ(Contents(s), five);
}

TEST_F(StringTest, ArenaCopyReservesTheSourceCapacity) {
  const std::vector<CHAR> two = Str({65, 66});
  UseStaticAllocation(1000);
  String source(399);
  source = two.data();
  const std::size_t mark = Arena().used;
  String copy(source);
  EXPECT_EQ(copy.capacity, 399);
  // The copy reserves 399 + 1 slots although the text has only two symbols.
  EXPECT_EQ(Arena().used, mark + 400);
  EXPECT_EQ(Contents(copy), two);
}

TEST_F(StringTest, ArenaSlotsComeBackOnlyInStackOrder) {
  UseStaticAllocation(100);
  String before(2);
  const std::size_t start = Arena().used;
  {
    SCOPED_TRACE("B then A");
    std::optional<String> a(std::in_place, 5), b(std::in_place, 7);
    b.reset();
    // The slots are 6 for a and 8 for b, 14 in all. Since b lies on top, its 8 come back at once,
    // and a is then on top itself.
    EXPECT_EQ(Arena().used, start + 6);
    a.reset();
    EXPECT_EQ(Arena().used, start);
  }
  {
    SCOPED_TRACE("A then B");
    std::optional<String> a(std::in_place, 5), b(std::in_place, 7);
    a.reset();
    // Here a lies beneath b, so its release leaves the mark alone. Releasing b afterwards returns
    // only its own 8, and the 6 of a stay taken.
    EXPECT_EQ(Arena().used, start + 14);
    b.reset();
    EXPECT_EQ(Arena().used, start + 6);
  }
}

TEST_F(StringTest, HeapStringDestroyedInArenaModeLeavesTheMark) {
  std::optional<String> heap(std::in_place, 4);
  UseStaticAllocation(10);
  String carved(2);
  heap.reset();
  // Only the 2 + 1 slots of the carved string count. The other string got its block before the
  // switch, so its end must not lower the mark.
  EXPECT_EQ(Arena().used, 3u);
}

using StringDeathTest = StringTest;

TEST_F(StringDeathTest, ArenaNeverHandsOutItsLastChar) {
  UseStaticAllocation(5);
  String eight(8);
  // Of 10 characters 9 are used. String(0) needs just one, yet it must fail: a request has to
  // leave at least one character free.
  EXPECT_EQ(Arena().used, 9u);
  EXPECT_EXIT(String(0), ExitedWithCode(1),
              Eq(std::string("\nString::String(size): Out of space!!!\n")));
}

TEST_F(StringDeathTest, EachWayToObtainStorageNamesItselfWhenTheArenaIsFull) {
  const std::vector<CHAR> one = Str({65});
  // Both strings are made before the switch to the arena, so they take no slots there. The one
  // without storage forces the assignment to obtain some.
  String heapSource(0);
  String noStorage(-1);
  struct Case {
    std::function<void()> obtain;
    const char* text;
  };
  const Case cases[] = {
      {[] { String s(0); }, "\nString::String(size): Out of space!!!\n"},
      {[&] { String s(heapSource); }, "\nString::String(const String &): Out of space!!!\n"},
      {[&] { String s(one.data()); }, "\nString::String(CHAR *): Out of space!!!\n"},
      {[&] { noStorage = one.data(); }, "\nString::operator=(CHAR *): Out of space!!!\n"},
  };
  UseStaticAllocation(5);
  String filler(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each statement runs in a child process, so its exit leaves the full arena of this process as
    // it was for the next case.
    EXPECT_EXIT(c.obtain(), ExitedWithCode(1), Eq(std::string(c.text)));
  }
}

}  // namespace
}  // namespace velm
