/*
 * Checks the storage that patterns, directory entries, offsets and symbol strings live in, and the
 * numbers read off a pattern's offsets. The pool, offset stack and symbol block tests work by
 * address: room given back is recognised because the next request gets the same pointer again. The
 * directory test refills one entry as the search key for several lookups. The signature tests
 * share a fixture with a small position table, so that each expected number can be worked out by
 * hand from the offsets.
 */
#include "pattern/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "pattern/offset_stack.h"
#include "pattern/symbol_blocks.h"
#include "test_symbols.h"
#include "velm/rb_tree.h"

namespace velmora {
namespace {

using velm::CHAR;

using test::Symbols;

// The arena is reset on both sides of a test, so each one starts from the same state whatever ran
// before it.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { velm::ResetArenaForTest(); }
  void TearDown() override { velm::ResetArenaForTest(); }
};

// Whatever other tests left free is used up first, so the count starts at a block's start.
template <typename Record, std::size_t kBlock>
void ExpectBlocksOf() {
  using RecordPool = velm::Pool<Record, kBlock>;
  std::vector<Record*> held;
  // Record's operator new has to draw from this very pool: the loop below ends only when Blocks()
  // rises, so records allocated elsewhere would keep it running.
  const std::size_t blocks = RecordPool::Blocks();
  while (RecordPool::Blocks() == blocks) held.push_back(new Record(0));
  // The record that raised the count is the first of the new block, so its index marks the start
  // and kBlock - 1 more fill the block.
  const std::size_t blockStart = held.size() - 1;
  for (std::size_t i = 1; i < kBlock; ++i) {
    held.push_back(new Record(0));
    EXPECT_GT(held.back(), held[held.size() - 2]);
  }
  EXPECT_EQ(RecordPool::Blocks(), blocks + 1);
  held.push_back(new Record(0));
  EXPECT_EQ(RecordPool::Blocks(), blocks + 2);
  EXPECT_EQ(held.size() - blockStart, kBlock + 1);

  Record* a = held[blockStart + 3];
  Record* b = held[blockStart + 7];
  // Slot 3 is released before slot 7, so slot 7 has to come back first. Putting the new records at
  // the same two indexes keeps every entry of held live for the closing loop, which deletes each
  // once.
  delete a;
  delete b;
  held[blockStart + 7] = new Record(0);
  held[blockStart + 3] = new Record(0);
  EXPECT_EQ(held[blockStart + 7], b);
  EXPECT_EQ(held[blockStart + 3], a);
  for (Record* r : held) delete r;
}

TEST_F(RecordsTest, PatternPoolBlocksHold1024AndReuseTheLastReleased) {
  ExpectBlocksOf<Pattern, 1024>();
}

TEST_F(RecordsTest, DirEntryPoolBlocksHold2048AndReuseTheLastReleased) {
  ExpectBlocksOf<DirEntry, 2048>();
}

TEST(OffsetStackTest, RunsComeBackInStackOrderOnly) {
  OffsetStack stack;
  // Room() only shows where the next run would go; Take() moves the top. Asking again without a
  // Take() in between gives the same address.
  std::int32_t* a = stack.Room(3);
  stack.Take(3);
  std::int32_t* b = stack.Room(2);
  EXPECT_EQ(b, a + 3);
  stack.Take(2);
  stack.Give(a, 3);  // not the topmost: stays taken
  EXPECT_EQ(stack.Room(1), b + 2);
  // The earlier Give() of a is not remembered: the top falls back to b and no further.
  stack.Give(b, 2);
  EXPECT_EQ(stack.Room(1), b);
}

TEST(OffsetStackTest, ARunLargerThanTheChunkLeftGetsAChunkOfItsOwn) {
  OffsetStack stack;
  std::int32_t* a = stack.Room(10);
  stack.Take(10);
  // With ten offsets taken, a run of kChunk no longer fits behind them, and it must be contiguous.
  std::int32_t* big = stack.Room(OffsetStack::kChunk);
  EXPECT_NE(big, a + 10);
  stack.Take(OffsetStack::kChunk);
  big[OffsetStack::kChunk - 1] = 7;  // the whole run is usable
  stack.Give(big, OffsetStack::kChunk);
  // Once the large run is gone, the first chunk is on top again, so a is the topmost run and its
  // room comes back.
  stack.Give(a, 10);
  EXPECT_EQ(stack.Room(10), a);
}

TEST(OffsetStackTest, ARunOfAKeptBlockIsNeverGivenBack) {
  OffsetStack stack;
  std::int32_t* a = stack.Room(4);
  stack.Take(4);
  std::vector<std::int32_t> block(6);
  // The run covers cells 2 to 5, so run[3] is the block's last cell. Moving a vector hands over
  // its buffer, which is why run still points into it after Keep().
  std::int32_t* run = block.data() + 2;
  stack.Keep(std::move(block));
  run[3] = 5;  // the kept block lives on in the stack
  stack.Give(run, 4);
  EXPECT_EQ(stack.Room(1), a + 4);  // the stack's own top is untouched
  stack.Give(a, 4);
  EXPECT_EQ(stack.Room(1), a);
}

TEST(SymbolBlocksTest, OnlyTheStringStoredLastGivesItsRoomBack) {
  SymbolBlocks blocks("test");
  const std::vector<CHAR> abc = Symbols("ABC");
  const std::vector<CHAR> de = Symbols("DE");
  CHAR* a = blocks.Store(abc.data(), 3);
  CHAR* b = blocks.Store(de.data(), 2);
  // Three symbols and the end mark take four cells.
  EXPECT_EQ(b, a + 4);
  blocks.GiveBack(a);  // not the last: kept
  EXPECT_EQ(velm::CharStrCompare(a, abc.data()), 0);
  blocks.GiveBack(b);
  EXPECT_EQ(blocks.Store(abc.data(), 3), b);
  blocks.GiveBack(b);
  blocks.GiveBack(a);  // one string at most comes back: those before it stay
  EXPECT_EQ(blocks.Store(de.data(), 2), b);
}

TEST(SymbolBlocksTest, AStringLongerThanTheRoomLeftGetsABlockOfItsOwn) {
  SymbolBlocks blocks("test");
  const std::vector<CHAR> small = Symbols("AC");
  // The last of these kBlock + 5 cells becomes the end mark, which leaves a string of kBlock + 4
  // symbols.
  const std::vector<CHAR> huge(SymbolBlocks::kBlock + 5, velm::CHAR{'G'});
  std::vector<CHAR> text = huge;
  text.back() = velm::kEnd;
  CHAR* a = blocks.Store(small.data(), 2);
  CHAR* big = blocks.Store(text.data(), static_cast<int>(text.size()) - 1);
  EXPECT_EQ(velm::CharStrLength(big), static_cast<int>(text.size()) - 1);
  // The first block's room is left behind: the next string starts a new block.
  CHAR* next = blocks.Store(small.data(), 2);
  // "AC" and its end mark fill three cells, so a + 3 is where the string would lie if the first
  // block were still being filled.
  EXPECT_NE(next, a + 3);
  EXPECT_EQ(velm::CharStrCompare(a, small.data()), 0);
}

// With COPY the tree stores an entry of its own, so key can be refilled without changing what was
// inserted before.
TEST_F(RecordsTest, DirEntryServesAsTheDirectorySearchKey) {
  velm::RBTree<DirEntry> directory(0, "RBTree.log");
  DirEntry key(0);
  const std::vector<CHAR> ab = Symbols("A.B"), cd = Symbols("CD");
  key = ab.data();
  DirEntry* first = directory.RB_Insert(key, velm::COPY)->item;
  EXPECT_NE(first, &key);
  EXPECT_EQ(first->capacity, 3);  // the copy takes only the room its key needs
  key = cd.data();
  DirEntry* second = directory.RB_Insert(key, velm::COPY)->item;
  EXPECT_NE(second, first);
  key = ab.data();
  // Inserting an equal key leads to the entry already stored, not to a second one.
  EXPECT_EQ(directory.RB_Insert(key, velm::COPY)->item, first);
  EXPECT_EQ(directory.Search(key)->item, first);
}

// A position table whose cell i holds the sequence number i / 8.
class SignatureTest : public RecordsTest {
 protected:
  SignatureTest() {
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int32_t>(i / 8);
  }
  // A pattern with the offsets `indexes`.
  Pattern* Make(const std::vector<int>& indexes, int seqCount) {
    auto* p = new Pattern(xy.data());
    runs.emplace_back(indexes.begin(), indexes.end());
    // Reserving may move the buffer, so it has to come before data() is taken.
    runs.back().reserve(indexes.size() + 1);
    p->offsets = runs.back().data();
    p->offsetCount = p->offsetRoom = static_cast<std::int32_t>(indexes.size());
    p->seqCount = seqCount;
    return p;
  }

  // Owns the offsets the patterns point to. When the outer vector grows it moves the inner ones,
  // whose buffers stay in place, so earlier patterns keep valid pointers.
  std::vector<std::vector<std::int32_t>> runs = std::vector<std::vector<std::int32_t>>();

  std::vector<std::int32_t> table = std::vector<std::int32_t>(40);
  const std::vector<CHAR> xy = Symbols("XY");
};

TEST_F(SignatureTest, SevenNumbersFromTheOffsets) {
  struct Case {
    std::vector<int> indexes;
    int seqCount;
    SignatureFields expected;
  };
  // For 10, 14, 30 the gaps 4 and 16 add up to 20, cells 10 and 30 hold sequences 1 and 3, and the
  // support is the three offsets; seqCount is the pattern's own. A single offset has no gaps,
  // hence the zeros.
  const Case cases[] = {
      {{10, 14, 30}, 2, {20, 1, 3, 4, 16, 3, 2}},
      {{3, 9}, 2, {6, 0, 1, 6, 6, 2, 2}},
      {{2, 3, 5, 39}, 2, {37, 0, 4, 1, 34, 4, 2}},
      {{13}, 1, {0, 1, 1, 0, 0, 1, 1}},
      {{}, 0, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.indexes));
    Pattern* p = Make(c.indexes, c.seqCount);
    const SignatureFields s = GetSignature(*p, table.data());
    const SignatureFields& e = c.expected;
    EXPECT_EQ(s.gapSum, e.gapSum);
    EXPECT_EQ(s.firstSeq, e.firstSeq);
    EXPECT_EQ(s.lastSeq, e.lastSeq);
    EXPECT_EQ(s.firstGap, e.firstGap);
    EXPECT_EQ(s.lastGap, e.lastGap);
    EXPECT_EQ(s.support, e.support);
    EXPECT_EQ(s.seqCount, e.seqCount);
    EXPECT_EQ(p->gapSum, e.gapSum);
    // Known from when the pattern was made, the numbers are the same.
    Pattern* known = Make(c.indexes, c.seqCount);
    KnowSignature(*known, table.data());
    const SignatureFields k = GetSignature(*known, table.data());
    EXPECT_EQ(
        std::tie(k.gapSum, k.firstSeq, k.lastSeq, k.firstGap, k.lastGap, k.support, k.seqCount),
        std::tie(e.gapSum, e.firstSeq, e.lastSeq, e.firstGap, e.lastGap, e.support, e.seqCount));
    delete known;
    delete p;
  }
}

TEST_F(SignatureTest, NewOffsetsAreReadAfresh) {
  Pattern* p = Make({10, 14, 30}, 2);
  KnowSignature(*p, table.data());
  OffsetStack stack;
  const std::int32_t later[] = {3, 9};
  TakeOffsets(stack, *p, later, 2);
  // A sum that is not zero counts as computed, so it is cleared for the new offsets to give 9 - 3
  // = 6.
  p->gapSum = 0;
  const SignatureFields s = GetSignature(*p, table.data());
  // Numbers left over from 10, 14, 30 would show here as sequences 1 and 3.
  EXPECT_EQ(s.firstSeq, 0);
  EXPECT_EQ(s.lastSeq, 1);
  EXPECT_EQ(s.firstGap, 6);
  EXPECT_EQ(s.gapSum, 6);
  GiveOffsets(stack, *p);
  delete p;
}

TEST_F(SignatureTest, GapSumIsKeptOnceComputed) {
  Pattern* p = Make({10, 14, 30}, 2);
  EXPECT_EQ(GetSignature(*p, table.data()).gapSum, 20);
  p->offsets[p->offsetCount++] = 35;  // room was reserved for one more
  const SignatureFields s = GetSignature(*p, table.data());
  // Computed anew, the sum would be 35 - 10 = 25. Code that changes the offsets therefore has to
  // clear gapSum itself.
  EXPECT_EQ(s.gapSum, 20);
  EXPECT_EQ(s.lastGap, 5);  // the rest is read afresh
  EXPECT_EQ(s.support, 4);
  delete p;
}

TEST_F(RecordsTest, CountBracketsAddsClassesOfTheKeyAndOfThePattern) {
  struct Case {
    const char* symbols;
    int convolutionLen;
    int prefixBrackets, bracketCount;
  };
  // Digits stand for classes. The prefix length counts symbols but not dots: in "0..1X2" a length
  // of 2 reaches past the dots to the 1, giving 2 of 3 classes. A length beyond the pattern, as 9
  // for "0123", takes them all.
  const Case cases[] = {
      {"0X1", 2, 1, 2}, {"0..1X2", 2, 2, 3}, {"X.0", 1, 0, 1},
      {"0X1", 0, 0, 2}, {"0123", 9, 4, 4},   {"XY", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbols) + " / " + std::to_string(c.convolutionLen));
    const std::vector<CHAR> s = Symbols(c.symbols);
    Pattern p(s.data());
    CountBrackets(p, c.convolutionLen);
    EXPECT_EQ(p.prefixBrackets, c.prefixBrackets);
    EXPECT_EQ(p.bracketCount, c.bracketCount);
    // The counts are added to what the pattern holds, not set, so a second call doubles them.
    CountBrackets(p, c.convolutionLen);
    EXPECT_EQ(p.prefixBrackets, 2 * c.prefixBrackets);
    EXPECT_EQ(p.bracketCount, 2 * c.bracketCount);
  }
}

}  // namespace
}  // namespace velmora
