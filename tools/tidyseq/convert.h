#pragma once
// Format detection, the FASTA, FASTQ, Stockholm and plain-text readers, and the cleaning rules
// of tidyseq. The reader takes a file in pieces of any size and looks at each byte once, as it
// comes: it keeps nothing of a line but what goes into a record, so a line of any length or a
// stream without end takes no more memory than the sequences kept. The driver (tidyseq.cpp)
// owns the options, the filters and every byte the program prints. Nothing here prints or ends
// the process: a fault comes back as a Failure, and dropped characters are logged for the
// driver to report.
//
//   tidyseq::Reader reader(rules, records, log);
//   reader.Start(0);
//   for (each piece) if (auto f = reader.Feed(piece)) ...  // f->line, f->column, f->text
//   if (auto f = reader.Finish()) ...

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tidyseq {

enum class Format { kUnknown, kFasta, kFastq, kStockholm, kPlain };

struct CleanRules {
  bool keepCase = false;        // otherwise letters are upper-cased
  bool dropNonLetters = false;  // otherwise the first one ends the run
};

// One sequence as read and cleaned. `id` is never empty and holds no white space or control
// byte; `seq` holds letters only.
struct Record {
  std::string id;
  std::string seq;
  std::size_t source = 0;  // index of the input file, as passed to Reader::Start
  std::size_t line = 0;    // the header line, the first Stockholm line of the name, or the line
};

struct BadChar {
  std::size_t source;
  std::size_t line;
  std::size_t column;  // 1-based, in bytes
  unsigned char byte;
};

// The characters dropped under -d: all are counted, the first kShown are kept for the report.
struct DropLog {
  static constexpr std::size_t kShown = 10;
  std::array<BadChar, kShown> shown{};
  std::size_t kept = 0;
  std::size_t count = 0;
  void Add(const BadChar& c) {
    if (kept < kShown) shown[kept++] = c;
    ++count;
  }
};

struct Failure {
  std::size_t line;    // 0: the file as a whole
  std::size_t column;  // 0: the line as a whole
  std::string text;
};

// velmora counts every character of identifiers and sequences against this.
constexpr std::size_t kMaxCharacters = 2147483647;

// "'c'" for a printable byte, "byte 0xNN" for any other.
std::string ByteText(unsigned char c);

// The text in single quotes, as messages name identifiers and arguments.
std::string Quoted(std::string_view s);

// Reads the files of one run, one after the other. The format of each file comes from its
// first non-blank line: "# STOCKHOLM" makes Stockholm, '>' or ';' FASTA, '@' FASTQ (records of
// four lines: @header, sequence, '+' line, quality), anything else plain text, one sequence a
// line. Identifiers left empty become "seq<N>", N being the record's 1-based place in `out`.
// After a Failure the reader and the records in `out` must not be used.
class Reader {
 public:
  Reader(const CleanRules& rules, std::vector<Record>& out, DropLog& log);

  void Start(std::size_t source);
  std::optional<Failure> Feed(std::string_view piece);
  std::optional<Failure> Finish();
  Format format() const { return format_; }

 private:
  enum class Mode {
    kLineStart,
    kSkip,        // the rest of the line carries nothing
    kBlank,       // only blanks may follow; `blankFault_` says what anything else is
    kHeaderGap,   // after '>' or '@', before the identifier
    kHeaderWord,  // inside the identifier
    kResidues,    // sequence bytes
    kQuality,     // FASTQ quality bytes, counted only
    kHash,        // a Stockholm line starting with '#', up to "# STOCKHOLM"
    kNameWord,    // a Stockholm name
    kAfterEnd,    // after "//"
  };
  struct Held {  // '*' marks not yet known to be inside the sequence
    std::size_t count = 0;
    BadChar first{};
  };

  std::optional<Failure> Byte(char c);
  std::optional<Failure> LineStart(char c);
  std::optional<Failure> EndLine();
  std::optional<Failure> Detect(char c);
  std::optional<Failure> Residue(char c);
  std::optional<Failure> NotALetter(const BadChar& c);
  std::optional<Failure> Spend(std::size_t n);
  std::optional<Failure> IdByte(char c, std::string& word);
  std::optional<Failure> OpenRecord();
  std::optional<Failure> CloseRecord();
  std::optional<Failure> NameEnded();
  std::optional<Failure> FastqLineStart(char c);
  std::optional<Failure> FastqEndLine();
  Failure At(std::string text) const { return {line_, 0, std::move(text)}; }

  const CleanRules rules_;
  std::vector<Record>& out_;
  DropLog& log_;
  std::size_t characters_ = 0;

  std::size_t source_ = 0;
  Format format_ = Format::kUnknown;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  Mode mode_ = Mode::kLineStart;
  std::string pending_;  // the current line while the format is not known (a few bytes)

  // The record taking residues, and what is known of it.
  Record* current_ = nullptr;
  Held* held_ = nullptr;
  bool sawData_ = false;  // a non-blank byte since the header
  Held fastaHeld_;
  std::string blankFault_;
  std::size_t firstDataLine_ = 0;

  // FASTQ: which of the four lines comes next, and the bytes counted on them.
  int fastqLine_ = 0;
  std::size_t fastqSeqBytes_ = 0;
  std::size_t fastqQualBytes_ = 0;

  // Stockholm: the alignment being read.
  bool inAlignment_ = false;
  std::size_t headerLine_ = 0;
  std::size_t first_ = 0;  // index in `out_` of the alignment's first record
  std::unordered_map<std::string, std::size_t> byName_;
  std::vector<Held> heldByName_;  // parallel to out_[first_ ...]
  std::string word_;
  bool lineHasData_ = false;
};

}  // namespace tidyseq
