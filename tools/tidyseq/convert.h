#pragma once
// Format detection, the FASTA, Stockholm and plain-text readers, and the cleaning rules of
// tidyseq. The driver (tidyseq.cpp) calls ReadSequences once per input file and owns the
// options, the filters, the limits and every byte the program prints. Nothing here prints or
// ends the process: a structural fault comes back as a Failure, and characters that are not
// letters are collected in a BadCharLog for the driver to report.
//
//   std::vector<tidyseq::Record> records;
//   tidyseq::BadCharLog log;
//   if (auto f = tidyseq::ReadSequences(text, 0, {}, records, log)) ...  // f->line, f->text

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidyseq {

enum class Format { kFasta, kStockholm, kPlain };

struct CleanRules {
  bool keepCase = false;        // otherwise letters are upper-cased
  bool dropNonLetters = false;  // otherwise the driver refuses them; they are logged either way
};

// One sequence as read and cleaned. `id` is never empty and holds no white space or control
// byte; `seq` holds letters only, but may be empty until the reader has checked it.
struct Record {
  std::string id;
  std::string seq;
  std::size_t source = 0;  // index of the input file, as passed to ReadSequences
  std::size_t line = 0;    // the header line, the first Stockholm line of the name, or the line
};

struct BadChar {
  std::size_t source;
  std::size_t line;
  std::size_t column;  // 1-based, in bytes
  unsigned char byte;
};

// Every character that is neither a letter, a gap, white space nor a terminal '*' is counted;
// only the first kShown are kept, since a wrong file can hold millions of them.
struct BadCharLog {
  static constexpr std::size_t kShown = 10;
  std::vector<BadChar> shown;
  std::size_t count = 0;
  void Add(const BadChar& c) {
    if (shown.size() < kShown) shown.push_back(c);
    ++count;
  }
};

struct Failure {
  std::size_t line;  // 0: the file as a whole
  std::string text;
};

// From the content alone: a first non-blank line "# STOCKHOLM ..." makes a Stockholm file; else
// any line that starts with '>' makes FASTA; anything else is plain text, one sequence a line.
Format DetectFormat(std::string_view text);

// Appends the sequences of one file to `out`, in file order (Stockholm: first-seen order of the
// names). Identifiers left empty become "seq<N>", N being the record's 1-based place in `out`.
// On a Failure the records appended so far stay in `out` and must not be used.
std::optional<Failure> ReadSequences(std::string_view text, std::size_t source,
                                     const CleanRules& rules, std::vector<Record>& out,
                                     BadCharLog& log);

}  // namespace tidyseq
