#pragma once
// Bracket classes: sets of characters that may stand for each other at one pattern position,
// read from the bracket file. Class k is the symbol 256 + k. Owns the class table and, per
// character, the ready list of the classes that contain it. Knows nothing of patterns.

#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "velm/list.h"
#include "velm/symbol.h"

namespace velmora {

inline constexpr int kMaxBracketClasses = 200;

struct BracketClass {
  std::string text;  // the line's characters, blanks and tabs removed, in file order
  std::bitset<256> members;
};

struct BracketTable {
  std::vector<BracketClass> classes;
  /// Per byte value, the numbers of the classes holding it, ascending, each class once.
  std::array<velm::List<int>, 256> charClassLists;

  int classCount() const { return static_cast<int>(classes.size()); }
  const velm::List<int>& ClassesOfChar(int c) const { return charClassLists[c & 0xff]; }
  const std::string& Text(velm::CHAR symbol) const {
    return classes[symbol - velm::kFirstClass].text;
  }
};

/// Reads and checks the bracket file into `table`; every error ends the process.
int ReadBrackets(const std::string& name, BracketTable& table);

/// 1 when symbol x is covered by symbol y (y must be a class), else 0.
int CoveredBy(const BracketTable& table, velm::CHAR x, velm::CHAR y);

/// 1: x covered by y; -1: y covered by x; 0: neither, or two characters.
int CompareCoverage(const BracketTable& table, velm::CHAR x, velm::CHAR y);

}  // namespace velmora
