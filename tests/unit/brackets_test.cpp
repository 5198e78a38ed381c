/*
 * Checks how a bracket file turns into a table of character classes and how that table answers
 * questions about coverage. The fixture gives each test its own directory, where Write creates the
 * input files for ReadBrackets. The results are read back as class texts, as class lists per
 * character and through the coverage functions. Faulty files must end the process with status 1,
 * so those cases run as death tests.
 */
#include "brackets/brackets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

// The death tests compare the whole error output with these texts, so spelling, line breaks and
// dots must stay exactly as the program prints them.
constexpr const char* kEmptyLines = "CheckSyntax(): Empty lines in bracket file...\n";
constexpr const char* kSingle = "CheckSyntax(): Single-caharacter brackets in bracket file...\n";
constexpr const char* kIdentical = "CheckSyntax(): Identical brackets in bracket file...\n";
constexpr const char* kTooMany = "\nReadBrackets(): Too many brackets in bracket file\n";

// Copies the linked list of a character's classes in list order. The numbers count classes from 0,
// unlike the symbols used by Text() and the coverage functions, which start at kFirstClass.
std::vector<int> Classes(const BracketTable& table, int c) {
  std::vector<int> numbers;
  for (const velm::ListNode<int>* n = table.ClassesOfChar(c).first; n != nullptr; n = n->next) {
    numbers.push_back(*n->item);
  }
  return numbers;
}

std::vector<std::string> Texts(const BracketTable& table) {
  std::vector<std::string> texts;
  for (int k = 0; k < table.classCount(); ++k) texts.push_back(table.Text(velm::kFirstClass + k));
  return texts;
}

// 200 different two-letter classes, one per line.
std::string TwoHundredClasses() {
  // The second letter comes after the first, so no two lines hold the same set. The alphabet gives
  // 325 such pairs, enough for 200. Each line is 3 bytes long, so line n, counted from 0, starts
  // at byte 3 * n.
  std::string file;
  int lines = 0;
  for (char a = 'A'; a <= 'Z' && lines < 200; ++a) {
    for (char b = a + 1; b <= 'Z' && lines < 200; ++b, ++lines) file += std::string{a, b, '\n'};
  }
  return file;
}

class BracketFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "brackets_test_XXXXXX").string();
    // A fatal failure here keeps the test body from running without a directory.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call makes a new file under the next number, so the cases of one test do not overwrite
  // each other's input.
  std::string Write(const std::string& content) {
    const std::string name = (dir_ / ("brackets" + std::to_string(files_++))).string();
    std::ofstream(name, std::ios::binary) << content;
    return name;
  }

  std::filesystem::path dir_;
  int files_ = 0;
};

TEST_F(BracketFileTest, LinesBecomeClassesWithoutBlanksAndTabs) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> classes;
  };
  // A carriage return is an ordinary member, so "A\r" has two characters and is not refused as a
  // single one. Only blanks and tabs are dropped.
  const Case cases[] = {
      {"blanks and tabs between letters", "I L\tV\n", {"ILV"}},
      {"narrower and wider classes", "ILV\nIL\nILVM\n", {"ILV", "IL", "ILVM"}},
      {"overlapping classes", "IV\nIVL\nI\tL\n", {"IV", "IVL", "IL"}},
      {"carriage return kept", "IL\r\nA\r\n", {"IL\r", "A\r"}},
      {"last line without newline", "IL\nXY", {"IL", "XY"}},
      {"repeated character kept in the text", "IIL\n", {"IIL"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BracketTable table;
    EXPECT_EQ(ReadBrackets(Write(c.file), table), static_cast<int>(c.classes.size()));
    EXPECT_EQ(Texts(table), c.classes);
  }
}

TEST_F(BracketFileTest, EachCharacterListsItsClassesAscending) {
  BracketTable table;
  // The classes are 0 = ILV, 1 = IL and 2 = V, carriage return, F. So V is listed under 0 and 2,
  // but not under 1.
  ReadBrackets(Write("ILV\nIL\nV\rF\n"), table);
  struct Case {
    int c;
    std::vector<int> classes;
  };
  const Case cases[] = {{'I', {0, 1}}, {'L', {0, 1}}, {'V', {0, 2}},
                        {'F', {2}},    {'\r', {2}},   {'A', {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(Classes(table, c.c), c.classes);
    EXPECT_EQ(table.classes[0].members[c.c], c.c == 'I' || c.c == 'L' || c.c == 'V');
  }
}

TEST_F(BracketFileTest, RepeatedCharacterListsItsClassOnce) {
  BracketTable table;
  // Repeats inside a line, next to each other or not, must not add the class number to a
  // character's list twice. The text keeps them.
  ReadBrackets(Write("IIL\nLIVV\n"), table);
  EXPECT_EQ(Classes(table, 'I'), (std::vector<int>{0, 1}));
  EXPECT_EQ(Classes(table, 'V'), (std::vector<int>{1}));
  EXPECT_EQ(table.Text(velm::kFirstClass), "IIL");
}

TEST_F(BracketFileTest, EmptyFileLeavesEveryCharacterWithoutClasses) {
  BracketTable table;
  EXPECT_EQ(ReadBrackets(Write(""), table), 0);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table.ClassesOfChar(c).first, nullptr) << c;
}

TEST_F(BracketFileTest, LineLongerThanTheReadBufferIsOneClass) {
  std::string longLine;
  // The characters run from '!' to 'z' and start over every 90, so none is a blank, tab or newline
  // that would be dropped or split the line.
  for (int i = 0; i < 1500; ++i) longLine += static_cast<char>('!' + i % 90);
  BracketTable table;
  // The second line starts with blanks and a tab, which must go, and keeps the last character of
  // the long line plus Z. It has no '!', so that character belongs to class 0 only.
  EXPECT_EQ(ReadBrackets(Write(longLine + "\n" + "  \t" + longLine.substr(1499) + "Z\n"), table),
            2);
  EXPECT_EQ(Texts(table), (std::vector<std::string>{longLine, longLine.substr(1499) + "Z"}));
  EXPECT_EQ(Classes(table, '!'), (std::vector<int>{0}));
}

TEST_F(BracketFileTest, TwoHundredClassesAreAccepted) {
  BracketTable table;
  EXPECT_EQ(ReadBrackets(Write(TwoHundredClasses()), table), 200);
  // The 200th line starts at byte 199 * 3 = 597, and its two letters are the class.
  EXPECT_EQ(table.Text(velm::kFirstClass + 199), TwoHundredClasses().substr(199 * 3, 2));
}

TEST_F(BracketFileTest, CoverageBetweenCharactersAndClasses) {
  BracketTable table;
  // As symbols, 256 is the class ILV and 257 is IL.
  ReadBrackets(Write("ILV\nIL\n"), table);
  struct Case {
    velm::CHAR x, y;
    int coveredBy, compare;
  };
  // CoveredBy asks whether y covers x. CompareCoverage gives 1 in that case, -1 when only x covers
  // y, and 0 when neither does. A class compared with itself gives 1, since the first question is
  // already answered with yes.
  const Case cases[] = {
      {'I', 256, 1, 1},         // I is in ILV
      {257, 256, 1, 1},         // IL inside ILV
      {256, 257, 0, -1},        // ILV not inside IL
      {256, 256, 1, 1},         // a class covers itself
      {256, 'I', 0, -1},        // only a class covers
      {'F', 256, 0, 0},         // F is in neither
      {'V', 257, 0, 0},         // V is in ILV only
      {'I', 'I', 0, 0},         // two characters, even equal ones
      {'I', 'L', 0, 0},         // two different characters
      {velm::kDot, 256, 0, 0},  // the dot is in no class
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
    EXPECT_EQ(CoveredBy(table, c.x, c.y), c.coveredBy);
    EXPECT_EQ(CompareCoverage(table, c.x, c.y), c.compare);
  }
}

TEST_F(BracketFileTest, ClassWithRepeatedCharacterCoversAsItsSet) {
  BracketTable table;
  ReadBrackets(Write("IIL\nLI\n"), table);
  EXPECT_EQ(CompareCoverage(table, 256, 257), 1);
  EXPECT_EQ(CompareCoverage(table, 257, 256), 1);
}

using BracketFileDeathTest = BracketFileTest;

TEST_F(BracketFileDeathTest, FaultyFilesEndWithTheirMessage) {
  struct Case {
    const char* name;
    std::string file;
    const char* text;
  };
  // The last three cases fix the order of the checks: the limit of 200 lines is reported before
  // empty lines or single characters are. Blanks and tabs are removed before a line is judged, so
  // " X \t" counts as one character.
  const Case cases[] = {
      {"empty line between classes", "IL\n\nXY\n", kEmptyLines},
      {"trailing empty line", "IL\nXY\n\n", kEmptyLines},
      {"blanks and tabs only", "IL\n \t \n", kEmptyLines},
      {"blanks at the end without newline", "IL\n  ", kEmptyLines},
      {"single character", "IL\nX\n", kSingle},
      {"single character among blanks", " X \t\n", kSingle},
      {"same class in another order", "IV\nVI\n", kIdentical},
      {"same class further up", "ILV\nAB\nV L I\n", kIdentical},
      {"201 empty lines", std::string(201, '\n'), kTooMany},
      {"200 classes and an empty line", TwoHundredClasses() + "\n", kTooMany},
      {"200 classes and an unterminated one-character line", TwoHundredClasses() + "#", kTooMany},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Write(c.file);
    BracketTable table;
    // The exit happens in a child process, so the loop goes on and the table here stays empty.
    EXPECT_EXIT(ReadBrackets(name, table), ExitedWithCode(1), Eq(std::string(c.text)));
  }
}

TEST_F(BracketFileDeathTest, FileThatCannotBeOpenedOrReadIsNamed) {
  const std::string missing = (dir_ / "missing").string();
  // On Linux a directory can be opened for reading, but reading from it fails. That reaches the
  // second message without needing a damaged file.
  const std::string directory = dir_.string();
  BracketTable table;
  EXPECT_EXIT(ReadBrackets(missing, table), ExitedWithCode(1),
              Eq("\nUnable to open the bracket file " + missing + ".\n"));
  EXPECT_EXIT(ReadBrackets(directory, table), ExitedWithCode(1),
              Eq("\nUnable to read the bracket file " + directory + ".\n"));
}

}  // namespace
}  // namespace velmora
