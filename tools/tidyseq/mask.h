#pragma once
// Soft-masking for velmora -u, which leaves lower-case letters out of discovery: ambiguity
// letters, and low-complexity regions found by DUST (nucleotides) or SEG (amino acids), each
// with its published default parameters. Every function lowers the case of the letters it
// masks, leaves every other byte alone and returns how many letters it masked.

#include <cstddef>
#include <string>
#include <string_view>

namespace tidyseq {

enum class Alphabet { kDna, kProtein };

// Counts letters over all the sequences of a run, to tell DNA from protein.
struct AlphabetGuess {
  std::size_t nucleotides = 0;  // A C G T U N, either case
  std::size_t letters = 0;
  void Add(std::string_view seq);
  // Nucleotides when at least 90 % of the letters are A, C, G, T, U or N.
  Alphabet Result() const;
};

// Protein: X B Z J U O. DNA: N and the other IUPAC ambiguity codes R Y S W K M B D H V.
std::size_t MaskAmbiguous(std::string& seq, Alphabet alphabet);

// Symmetric DUST on each run of A, C, G, T (U counts as T): window 64, threshold 20.
std::size_t MaskDust(std::string& seq);

// SEG on each run of the 20 standard amino acids: window 12, trigger complexity 2.2 bits,
// extension complexity 2.5 bits.
std::size_t MaskSeg(std::string& seq);

}  // namespace tidyseq
