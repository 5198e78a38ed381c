#include "brackets/brackets.h"

#include <cstdio>
#include <memory>

#include "base/messages.h"

namespace velmora {
namespace {

constexpr Message kCannotOpen{velm::Out::kStderr, 1, "\nUnable to open the bracket file {}.\n"};
constexpr Message kCannotRead{velm::Out::kStderr, 1, "\nUnable to read the bracket file {}.\n"};
constexpr Message kTooMany{velm::Out::kStderr, 1,
                           "\nReadBrackets(): Too many brackets in bracket file\n"};
constexpr Message kEmptyLine{velm::Out::kStderr, 1,
                             "CheckSyntax(): Empty lines in bracket file...\n"};
constexpr Message kSingleCharacter{
    velm::Out::kStderr, 1, "CheckSyntax(): Single-caharacter brackets in bracket file...\n"};
constexpr Message kIdentical{velm::Out::kStderr, 1,
                             "CheckSyntax(): Identical brackets in bracket file...\n"};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// getc reports a read error (a directory opens fine on Linux) as EOF; it must not pass for the
// end of the file.
int Next(std::FILE* f, const std::string& name) {
  int c = std::getc(f);
  if (c == EOF && std::ferror(f)) Fatal(kCannotRead, name);
  return c;
}

// Stops counting once the limit is passed: the verdict is the same and a huge file is not read.
int CountLines(std::FILE* f, const std::string& name) {
  int lines = 0;
  bool open = false;  // characters seen since the last newline
  for (int c; lines <= kMaxBracketClasses && (c = Next(f, name)) != EOF;) {
    if (c == '\n') {
      ++lines;
      open = false;
    } else {
      open = true;
    }
  }
  return open ? lines + 1 : lines;
}

// One line of any length without its newline, blanks and tabs left out. False at the end of
// the file with nothing read.
bool ReadCompactedLine(std::FILE* f, const std::string& name, std::string& text) {
  text.clear();
  bool any = false;
  for (int c; (c = Next(f, name)) != EOF;) {
    if (c == '\n') return true;
    any = true;
    if (c != ' ' && c != '\t') text.push_back(static_cast<char>(c));
  }
  return any;
}

// Same length and every character a member: ILV and VLI are one class, IL and ILVM are not.
bool SameClass(const BracketClass& k, const std::string& text) {
  if (text.size() != k.text.size()) return false;
  for (unsigned char c : text) {
    if (!k.members[c]) return false;
  }
  return true;
}

// Returns only when `text` may become class number `stored`.
void CheckSyntax(const std::string& text, const BracketTable& table, int stored) {
  if (text.empty()) Fatal(kEmptyLine);
  if (text.size() == 1) Fatal(kSingleCharacter);
  for (int i = 0; i < stored; ++i) {
    if (SameClass(table.classes[i], text)) Fatal(kIdentical);
  }
}

}  // namespace

int ReadBrackets(const std::string& name, BracketTable& table) {
  File file(std::fopen(name.c_str(), "r"));
  if (file == nullptr) Fatal(kCannotOpen, name);
  std::FILE* f = file.get();

  const int lines = CountLines(f, name);
  if (lines > kMaxBracketClasses) Fatal(kTooMany);

  std::rewind(f);
  table.classes.clear();
  table.classes.reserve(static_cast<std::size_t>(lines));
  std::string text;
  // Only the counted lines: the table was sized by them.
  for (int stored = 0; stored < lines && ReadCompactedLine(f, name, text); ++stored) {
    CheckSyntax(text, table, stored);
    BracketClass& k = table.classes.emplace_back();
    k.text = text;
    for (unsigned char c : text) k.members.set(c);
  }

  // A repeated character (IIL) lists its class once, so a position enters the class once.
  for (int k = 0; k < table.classCount(); ++k) {
    for (unsigned char c : table.classes[k].text) {
      velm::List<int>& list = table.charClassLists[c];
      if (list.last == nullptr || *list.last->item != k) list.InsertLast(k);
    }
  }
  return table.classCount();
}

int CoveredBy(const BracketTable& table, velm::CHAR x, velm::CHAR y) {
  if (y < velm::kFirstClass) return 0;
  const BracketClass& outer = table.classes[y - velm::kFirstClass];
  if (x < velm::kFirstClass) {
    // The dot is never a member, whatever bytes a class holds.
    return x != velm::kDot && outer.members[static_cast<unsigned char>(x)] ? 1 : 0;
  }
  for (unsigned char c : table.classes[x - velm::kFirstClass].text) {
    if (!outer.members[c]) return 0;
  }
  return 1;
}

int CompareCoverage(const BracketTable& table, velm::CHAR x, velm::CHAR y) {
  if (x < velm::kFirstClass && y < velm::kFirstClass) return 0;
  if (CoveredBy(table, x, y) == 1) return 1;
  if (CoveredBy(table, y, x) == 1) return -1;
  return 0;
}

}  // namespace velmora
