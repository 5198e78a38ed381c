#pragma once
// CHAR, the symbol code, and the functions on -1-terminated symbol arrays.
// -1 ends a string, 0 is the dot, 1..255 a character, 256..455 a bracket class.
// No function checks bounds: the caller provides room.

#include <cstdint>
#include <ostream>

namespace velm {

using CHAR = std::int16_t;

inline constexpr CHAR kEnd = -1;
inline constexpr CHAR kDot = 0;
inline constexpr CHAR kFirstClass = 256;
inline constexpr int kSymbolCount = 456;

inline int CharStrLength(const CHAR* s) {
  int n = 0;
  while (s[n] != kEnd) ++n;
  return n;
}

inline CHAR* CharStrCopy(CHAR* destination, const CHAR* source) {
  int i = 0;
  for (; source[i] != kEnd; ++i) destination[i] = source[i];
  destination[i] = kEnd;
  return destination;
}

inline CHAR* CharStrAppend(CHAR* destination, const CHAR* source) {
  CharStrCopy(destination + CharStrLength(destination), source);
  return destination;
}

/// Lexicographic; a proper prefix goes first. Only the sign is meaningful.
inline int CharStrCompare(const CHAR* a, const CHAR* b) {
  int i = 0;
  for (; a[i] != kEnd && b[i] != kEnd; ++i) {
    if (a[i] != b[i]) return a[i] - b[i];
  }
  if (a[i] == kEnd && b[i] == kEnd) return 0;
  return a[i] == kEnd ? -1 : 1;
}

/// Each symbol as a signed number and a blank, then "-1"; no line end.
std::ostream& CharStrPrint(std::ostream& os, const CHAR* s);

}  // namespace velm
