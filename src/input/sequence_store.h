#pragma once
// SequenceStore: the whole input, loaded in two passes and kept unchanged to the end. Owns the
// texts and the position table; an offset anywhere in the program is an index into that table,
// whose cell holds the number of the sequence the position belongs to.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/uninitialized.h"

namespace velmora {

class DiagnosisLog;

struct SequenceStore {
  int numSequences = 0;
  std::vector<char> seqTexts;  // each sequence followed by a 0 byte
  // The position table: one cell per character.
  UnclearedVector<std::int32_t> positions;
  std::vector<const char*> seqText;
  std::vector<std::int32_t> seqLen;
  std::vector<std::int32_t*> seqFirst;
  std::vector<std::int32_t> seqStartIndex;
  std::vector<std::int32_t> seqEnd;  // per sequence, SequenceEnd(): one read where it is hot
  // Where every sequence has 64 cells or more, the cells in blocks of 1 << blockLog, no more
  // than the shortest sequence has: a block's cells lie in the sequence of its first cell or
  // in the next. A cell's sequence then comes from two tables small enough to stay in the
  // caches, where the position table is read at a place of its own. -1: no blocks.
  int blockLog = -1;
  std::vector<std::int32_t> blockFirst;  // per block, the sequence of its first cell

  /// Position of the character at position-table index `index` inside its sequence.
  std::int32_t PositionInSequence(std::int32_t index) const {
    return index - seqStartIndex[positions[index]];
  }
  /// The character `i` places behind index `index`, or -1 past the end of its sequence.
  int CharAt(std::int32_t index, int i) const {
    const std::int32_t s = positions[index];
    return index + i < SequenceEnd(s) ? CharIn(index, s, i) : -1;
  }
  /// The index just past the last cell of sequence `s`.
  std::int32_t SequenceEnd(std::int32_t s) const {
    return seqStartIndex[static_cast<std::size_t>(s)] + seqLen[static_cast<std::size_t>(s)];
  }
  /// The character `i` places behind index `index` of sequence `s`, `i` inside the sequence.
  int CharIn(std::int32_t index, std::int32_t s, int i) const { return Text(index, s)[i]; }
  /// The text from the character at index `index` of sequence `s` on.
  const unsigned char* Text(std::int32_t index, std::int32_t s) const {
    // Sequence s's text starts s bytes further on than its first cell: one 0 byte each.
    return reinterpret_cast<const unsigned char*>(seqTexts.data()) + index + s;
  }
};

/// The sequence of a cell, by the position table.
struct SequenceByTable {
  const std::int32_t* positions;
  std::int32_t operator()(std::int32_t index) const { return positions[index]; }
};

/// The sequence of a cell, by the blocks of a store that has them.
struct SequenceByBlock {
  const std::int32_t* blockFirst;
  const std::int32_t* seqEnd;
  int blockLog;
  std::int32_t operator()(std::int32_t index) const {
    const std::int32_t s = blockFirst[index >> blockLog];
    return s + static_cast<std::int32_t>(index >= seqEnd[s]);
  }
};

/// Calls `f` with the quicker of the two lookups `store` allows, so that a hot loop is built
/// for each.
template <typename F>
decltype(auto) WithSequenceLookup(const SequenceStore& store, F&& f) {
  if (store.blockLog >= 0) {
    return f(SequenceByBlock{store.blockFirst.data(), store.seqEnd.data(), store.blockLog});
  }
  return f(SequenceByTable{store.positions.data()});
}

/// '>' or '@' when the first word of `input` begins with it and the first three words are not
/// a record of velmora's (ID, the sequence's length, the sequence): FASTA or FASTQ given as is.
/// Else 0. Leaves the file at its start; a file that cannot seek is not looked at.
char FastaOrFastqMark(std::FILE* input);

/// Fills `store` from `input`, read twice (the first pass sizes the tables). Ends the process
/// on a read error, too many sequences or too much input.
void LoadSequences(std::FILE* input, const std::string& inputName, DiagnosisLog& diagnosis,
                   SequenceStore& store);

}  // namespace velmora
