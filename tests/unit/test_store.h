#pragma once
// A sequence store loaded, as the program loads one, from the given sequences (named r0, r1,
// ... in order) in unit tests.

#include <cstdio>
#include <string>
#include <vector>

#include "base/diagnosis.h"
#include "input/sequence_store.h"

namespace velmora::test {

inline SequenceStore StoreOf(const std::vector<std::string>& sequences) {
  std::string text;
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    text += 'r';
    text += std::to_string(s);
    text += " x ";
    text += sequences[s];
    text += '\n';
  }
  std::FILE* in = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), in);
  DiagnosisLog diagnosis;
  SequenceStore store;
  LoadSequences(in, "in.seq", diagnosis, store);
  std::fclose(in);
  return store;
}

}  // namespace velmora::test
