/*
 * Checks that loading sequences, finding a cell's sequence by block and listing each symbol's
 * cells give tables worked out by hand or by a plain pass. The Loaded helper writes text to a
 * temporary file, loads it into a store and builds the lists from that store, in that order.
 * Results are compared as cell indexes, which number the sequence characters consecutively across
 * sequences and leave out the terminators kept in the text table. Tests that need bracket classes
 * start from empty text, fill the classes in, then load and build a second time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/diagnosis.h"
#include "brackets/brackets.h"
#include "input/offset_lists.h"
#include "input/sequence_store.h"
#include "run/options.h"
#include "test_store.h"

namespace velmora {
namespace {

struct Loaded {
  RunFlags flags;
  BracketTable brackets;
  DiagnosisLog diagnosis;
  SequenceStore store;
  SymbolOffsetLists lists;

  // Build is given the store that LoadSequences has filled, so the two calls cannot be swapped.
  // `brackets` has had no class added at this point, which is why a test with classes must build
  // again after adding them.
  explicit Loaded(const std::string& text, RunFlags f = {}) : flags(f) {
    std::FILE* in = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in);
    LoadSequences(in, "in.seq", diagnosis, store);
    lists.Build(store, flags, brackets);
    std::fclose(in);
  }

  // Copies the list into a vector, so that a test can compare it whole with the expected cells.
  std::vector<int> Indexes(int symbol) {
    auto list = lists.symbolList(symbol);
    return std::vector<int>(list.begin(), list.end());
  }
};

TEST(SequenceStoreTest, TwoRecordsGiveTheTablesWhateverTheLineBreaks) {
  for (std::string text : {"r1 a ACDE r2 b CCA", "r1 a ACDE\nr2 b CCA\n", "r1\na\nACDE\nr2\nb\nCCA",
                           "  r1\ta \r\n ACDE r2 b\n\nCCA  "}) {
    SCOPED_TRACE(text);
    Loaded l(text);
    const SequenceStore& s = l.store;
    ASSERT_EQ(s.numSequences, 2);
    // The length 9 is given because the text holds NULs: four letters, a terminator, three
    // letters, a terminator. Without it the expected string would stop after ACDE.
    EXPECT_EQ(std::string(s.seqTexts.begin(), s.seqTexts.end()), std::string("ACDE\0CCA\0", 9));
    EXPECT_EQ(std::vector<std::int32_t>(s.positions.begin(), s.positions.end()),
              (std::vector<std::int32_t>{0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(s.seqLen, (std::vector<std::int32_t>{4, 3}));
    // Cells leave out the terminators, so sequence 1 starts at cell 4 although its first letter is
    // byte 5 of seqTexts.
    EXPECT_EQ(s.seqStartIndex, (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(s.seqFirst[1], s.positions.data() + 4);
    EXPECT_STREQ(s.seqText[1], "CCA");
    // The last A: index 6, position 2 of sequence 1.
    EXPECT_EQ(s.PositionInSequence(6), 2);
    // Cell 4 plus offset 2 is cell 6, the last letter of sequence 1.
    EXPECT_EQ(s.CharAt(4, 2), 'A');
    EXPECT_EQ(s.CharAt(4, 3), -1);  // past the end of sequence 1
    EXPECT_EQ(s.CharAt(3, 1), -1);  // not into the next sequence
  }
}

// Words of every length up to past a few blocks, of bytes a blank is told apart from: '!',
// bytes from 0x80 on and, in some words, other control bytes.
TEST(SequenceStoreTest, ASequenceWordEndsAtABlankOnly) {
  const std::string inWord = std::string("!\x7f\x80\xff", 4) + "ACGTWY";
  const std::string controls = std::string("\x01\x08\x0e\x1f", 4);
  const std::string blanks = " \t\n\r\v\f";
  std::string text;
  std::string expected;
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string word;
    // The step 7 and the ten bytes of inWord share no factor, so any ten positions in a row use
    // all ten bytes, and n shifts where the walk starts.
    for (std::size_t i = 0; i < n; ++i) word += inWord[(i * 7 + n) % inWord.size()];
    // Every fifth word gets a control byte in its middle: n = 5 puts \x08 at index 2, and n = 10,
    // 15 and 20 bring in the other three.
    if (n % 5 == 0) word[n / 2] = controls[n % controls.size()];
    // The separators rotate through the six blanks. For n = 1 a tab follows the id, two newlines
    // precede the word and a carriage return ends it.
    text += "id" + std::to_string(n) + blanks[n % blanks.size()] + "1" +
            std::string(n % 3 + 1, blanks[(n + 1) % blanks.size()]) + word +
            blanks[(n + 2) % blanks.size()];
    expected += word + '\0';
  }
  Loaded l(text);
  EXPECT_EQ(l.store.numSequences, 40);
  EXPECT_EQ(std::string(l.store.seqTexts.begin(), l.store.seqTexts.end()), expected);
}

TEST(SequenceStoreTest, IncompleteRecordsAddNoSequence) {
  for (std::string text : {"", "   \n", "r1", "r1 a", "r1 a ACDE r2", "r1 a ACDE r2 b"}) {
    SCOPED_TRACE(text);
    Loaded l(text);
    // Only the texts holding ACDE contain a complete record; a trailing r2, with or without its
    // second word, must leave nothing behind.
    int expected = text.find("ACDE") != std::string::npos ? 1 : 0;
    EXPECT_EQ(l.store.numSequences, expected);
    EXPECT_EQ(l.store.positions.size(), expected ? 4u : 0u);
  }
}

// The block lookup must name every cell's sequence as the position table does, with blocks
// no longer than the shortest sequence; with a sequence under 64 cells there are none.
TEST(SequenceStoreTest, BlocksNameEveryCellsSequence) {
  struct Case {
    std::vector<int> lengths;
    // The expected base-2 logarithm of the block length, or -1 for no blocks. A shortest sequence
    // of 2000 gives 10, since 1024 <= 2000 < 2048.
    int blockLog;
  };
  const Case cases[] = {
      {{64}, 6},
      {{64, 64, 64}, 6},
      {{127, 64, 300, 65, 1000, 64}, 6},
      {{128, 255, 128, 4000}, 7},
      {{2000, 2000, 2000}, 10},
      {{100, 63, 100}, -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sequences;
    for (const int len : c.lengths) sequences.emplace_back(static_cast<std::size_t>(len), 'A');
    SCOPED_TRACE(sequences.size());
    const SequenceStore s = test::StoreOf(sequences);
    ASSERT_EQ(s.blockLog, c.blockLog);
    if (s.blockLog < 0) continue;
    const SequenceByBlock byBlock{s.blockFirst.data(), s.seqEnd.data(), s.blockLog};
    for (std::int32_t cell = 0; cell < static_cast<std::int32_t>(s.positions.size()); ++cell) {
      ASSERT_EQ(byBlock(cell), s.positions[static_cast<std::size_t>(cell)]) << "cell " << cell;
      // The lambda is generic because the type of the lookup is left to WithSequenceLookup; its
      // answer must match the position table too.
      ASSERT_EQ(WithSequenceLookup(s, [&](auto sequenceOf) { return sequenceOf(cell); }),
                s.positions[static_cast<std::size_t>(cell)]);
    }
  }
}

TEST(SymbolOffsetListsTest, CountsOccurrencesAndSequences) {
  // The cells read A, B, A, B, A, numbered 0 to 4 across both sequences.
  Loaded l("s0 x ABA s1 x BA");
  EXPECT_EQ(l.Indexes('A'), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(l.lists.symbolSeqCount('A'), 2);
  EXPECT_EQ(l.Indexes('B'), (std::vector<int>{1, 3}));
  EXPECT_EQ(l.lists.symbolSeqCount('B'), 2);
  EXPECT_TRUE(l.lists.symbolList('C').empty());
}

TEST(SymbolOffsetListsTest, UppercaseOnlySkipsOtherCharactersButKeepsTheirPositions) {
  RunFlags f;
  f.uppercaseOnly = true;
  Loaded l("s0 x aB1B", f);
  EXPECT_TRUE(l.lists.symbolList('a').empty());
  EXPECT_TRUE(l.lists.symbolList('1').empty());
  EXPECT_EQ(l.Indexes('B'), (std::vector<int>{1, 3}));
  EXPECT_EQ(l.store.seqLen[0], 4);
}

TEST(SymbolOffsetListsTest, ANulByteIsNoSymbol) {
  // The count of 8 keeps the NUL and the A behind it, which a plain literal would cut off.
  Loaded l(std::string("s0 x A\0A", 8));
  EXPECT_EQ(l.store.seqLen[0], 3);
  EXPECT_TRUE(l.lists.symbolList(0).empty());
  EXPECT_EQ(l.Indexes('A'), (std::vector<int>{0, 2}));
}

TEST(SymbolOffsetListsTest, ACharacterCountsForEachClassHoldingIt) {
  RunFlags f;
  f.bracketMode = true;
  Loaded l("", f);
  // Class 3 needs four entries to exist; its symbol is 256 + 3 = 259.
  l.brackets.classes.resize(4);
  l.brackets.charClassLists['A'].InsertLast(3);
  l.brackets.charClassLists['G'].InsertLast(3);
  l.store = {};
  std::FILE* in = std::tmpfile();
  std::fputs("s0 x AG", in);
  LoadSequences(in, "in.seq", l.diagnosis, l.store);
  l.lists.Build(l.store, l.flags, l.brackets);
  std::fclose(in);
  EXPECT_EQ(l.Indexes(259), (std::vector<int>{0, 1}));
  // Both cells lie in the same sequence, so it counts once.
  EXPECT_EQ(l.lists.symbolSeqCount(259), 1);
  EXPECT_EQ(l.Indexes('A'), (std::vector<int>{0}));
  EXPECT_EQ(l.Indexes('G'), (std::vector<int>{1}));
}

// A large input's position table is filled, and its lists entered, in runs side by side; the
// tables must come out as a plain pass makes them, whatever the number of threads.
TEST(SymbolOffsetListsTest, TablesOfALargeInputAreTheSameOnAnyNumberOfThreads) {
  std::string text;
  // The fixed seed makes the input the same on each run of the test; the unsigned arithmetic wraps
  // without overflow.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat with short periods, so they are shifted out before
    // the remainder is taken.
    return (state >> 8) % below;
  };
  for (int s = 0; s < 2500; ++s) {
    text += 's';
    text += std::to_string(s);
    text += " x ";
    // Few sequences hold a T: its sequence count differs from its occurrences' count.
    const char* letters = s % 97 == 0 ? "ACGT" : "ACG";
    // Lengths run from 20 to 419. With a mean near 220, 2500 sequences give about 549,000 cells,
    // above the 7 * 65536 = 458,752 asserted below.
    for (std::uint32_t i = 0, n = 20 + next(400); i < n; ++i)
      text += letters[next(s % 97 == 0 ? 4 : 3)];
    text += '\n';
  }
  RunFlags f;
  f.bracketMode = true;
  const char* was = std::getenv("VELMORA_THREADS");
  // Copied because setenv may invalidate the pointer from getenv; afterwards `was` serves only to
  // tell set from unset.
  const std::string saved = was != nullptr ? was : "";
  for (const char* threads : {"1", "7"}) {
    SCOPED_TRACE(threads);
    setenv("VELMORA_THREADS", threads, 1);
    Loaded l("", f);
    l.brackets.classes.resize(1);
    l.brackets.charClassLists['A'].InsertLast(0);
    l.brackets.charClassLists['T'].InsertLast(0);
    std::FILE* in = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in);
    l.store = {};
    LoadSequences(in, "in.seq", l.diagnosis, l.store);
    std::fclose(in);
    l.lists.Build(l.store, l.flags, l.brackets);
    ASSERT_GT(l.store.positions.size(), 7u << 16);  // enough for a run per thread
    for (int s = 0; s < l.store.numSequences; ++s) {
      for (int i = l.store.seqStartIndex[static_cast<std::size_t>(s)]; i < l.store.SequenceEnd(s);
           ++i) {
        ASSERT_EQ(l.store.positions[static_cast<std::size_t>(i)], s) << "cell " << i;
      }
    }
    // 256 is class 0, which was given A and T above.
    for (int symbol : {int{'A'}, int{'C'}, int{'G'}, int{'T'}, 256}) {
      SCOPED_TRACE(symbol);
      std::vector<int> expected;
      // One flag per sequence, so that a sequence with several hits is counted once while
      // `expected` takes each hit.
      std::vector<bool> inSeq(static_cast<std::size_t>(l.store.numSequences));
      for (int i = 0; i < static_cast<int>(l.store.positions.size()); ++i) {
        const int s = l.store.positions[static_cast<std::size_t>(i)];
        const int c = l.store.CharIn(i, s, 0);
        if (c == symbol || (symbol == 256 && (c == 'A' || c == 'T'))) {
          expected.push_back(i);
          inSeq[static_cast<std::size_t>(s)] = true;
        }
      }
      EXPECT_EQ(l.Indexes(symbol), expected);
      EXPECT_EQ(l.lists.symbolSeqCount(symbol), std::count(inSeq.begin(), inSeq.end(), true));
    }
  }
  // A variable that was unset is removed again, not left behind as an empty string.
  if (was != nullptr) {
    setenv("VELMORA_THREADS", saved.c_str(), 1);
  } else {
    unsetenv("VELMORA_THREADS");
  }
}

}  // namespace
}  // namespace velmora
