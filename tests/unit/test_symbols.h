#pragma once
// Pattern symbols written as text in unit tests: upper-case letters are characters, '.' is a
// dot and a digit k is bracket class k.

#include <string_view>
#include <vector>

#include "velm/symbol.h"

namespace velmora::test {

inline std::vector<velm::CHAR> Symbols(std::string_view text) {
  std::vector<velm::CHAR> s;
  for (char c : text) {
    if (c == '.') {
      s.push_back(velm::kDot);
    } else if (c >= '0' && c <= '9') {
      s.push_back(static_cast<velm::CHAR>(velm::kFirstClass + (c - '0')));
    } else {
      s.push_back(static_cast<velm::CHAR>(c));
    }
  }
  s.push_back(velm::kEnd);
  return s;
}

}  // namespace velmora::test
