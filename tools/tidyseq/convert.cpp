/*
 * Turns FASTA, FASTQ, Stockholm or plain text into cleaned records with a state machine driven
 * byte by byte. Feed hands the bytes of a line to the handler for the current mode and newlines to
 * EndLine, which checks the finished line and goes back to the line-start mode. The handlers share
 * `current_`, the record being filled, and `held_`, its undecided '*' marks. A fault passes up
 * through the callers as a filled optional and stops the reading. Start must come before a file's
 * first piece and Finish after its last, because some faults show only at the end.
 */
#include "convert.h"

#include <cstdio>
#include <utility>

namespace tidyseq {
namespace {

// kOther has to stay first: its value 0 is what the value-initialised table below gives to bytes
// it does not name.
enum class CharClass : unsigned char { kOther, kLetter, kGap, kBlank, kStar };

// The blanks are those that split velmora's words, so an identifier cut at them stays one word.
constexpr std::array<CharClass, 256> kClass = [] {
  std::array<CharClass, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + ('a' - 'A')] = CharClass::kLetter;
  t['-'] = t['.'] = CharClass::kGap;
  for (unsigned char c : {' ', '\t', '\r', '\v', '\f', '\n'}) t[c] = CharClass::kBlank;
  t['*'] = CharClass::kStar;
  return t;
}();

constexpr std::array<char, 256> kUpper = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}();

// char may be signed, so without the cast a byte from 0x80 on would become a negative index.
CharClass ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }
bool IsBlank(char c) { return ClassOf(c) == CharClass::kBlank; }

// Its length, 11, is also the number of bytes a line starting with '#' must collect before it can
// be told apart.
constexpr std::string_view kStockholmHeader = "# STOCKHOLM";

// Control bytes would survive velmora's word reader but not a terminal or a later tool.
void MakeSafeId(std::string& id, std::size_t ordinal) {
  // The ordinal is out_.size() taken after the record was appended, hence its 1-based place: the
  // third record without a name becomes "seq3". A second call on the same identifier changes
  // nothing, which matters because a FASTQ header can pass through here twice.
  if (id.empty()) {
    id = "seq";
    id += std::to_string(ordinal);
    return;
  }
  for (char& c : id) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '_';
  }
}

}  // namespace

std::string Quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '\'';
  q += s;
  q += '\'';
  return q;
}

std::string ByteText(unsigned char c) {
  // The space, 0x20, is left to the hex form, since a quoted blank is hard to read in a message.
  // The view points at the parameter itself, which outlives the copy made by Quoted.
  if (c > 0x20 && c < 0x7f) return Quoted(std::string_view(reinterpret_cast<char*>(&c), 1));
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", c);
  std::string text = "byte ";
  text += hex;
  return text;
}

// The output vector and the log are held by reference and must outlive the reader.
Reader::Reader(const CleanRules& rules, std::vector<Record>& out, DropLog& log)
    : rules_(rules), out_(out), log_(log) {}

// Resets what belongs to one file. `characters_` is left alone, so the character limit runs over
// all files of the reader, and records keep being appended to the same vector.
void Reader::Start(std::size_t source) {
  source_ = source;
  format_ = Format::kUnknown;
  line_ = 1;
  column_ = 0;
  mode_ = Mode::kLineStart;
  pending_.clear();
  current_ = nullptr;
  held_ = nullptr;
  sawData_ = false;
  firstDataLine_ = 0;
  fastqLine_ = 0;
  inAlignment_ = false;
}

// A piece may end anywhere, even inside an identifier, because all progress is kept in members. On
// a fault the rest of the piece stays unread.
std::optional<Failure> Reader::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* end = p + piece.size();
  while (p != end) {
    if (mode_ == Mode::kResidues) {
      // The bulk of every file: sequence bytes up to the end of the line.
      while (p != end && *p != '\n') {
        // This loop bypasses Byte, so it has to advance the column itself.
        ++column_;
        if (auto f = Residue(*p++)) return f;
      }
      // If the piece is not used up, `p` stands on the newline, which the code below hands to
      // EndLine.
      if (p == end) break;
    }
    char c = *p++;
    if (c == '\n') {
      if (auto f = EndLine()) return f;
      continue;
    }
    if (auto f = Byte(c)) return f;
  }
  return std::nullopt;
}

std::optional<Failure> Reader::Finish() {
  // A column above 0 means the last line had no newline, so it is ended here; otherwise its checks
  // would be skipped.
  if (column_ > 0)
    if (auto f = EndLine()) return f;
  // EndLine has already moved `line_` past the last line, hence the step back.
  std::size_t lastLine = line_ - 1;
  switch (format_) {
    case Format::kUnknown:
    case Format::kPlain: return std::nullopt;
    case Format::kFasta: return CloseRecord();
    case Format::kFastq:
      // `fastqLine_` is 0 between records. Any other value is the line still awaited and indexes
      // kMissing: 2 means the file stopped before the '+' line.
      if (fastqLine_ != 0) {
        static constexpr std::string_view kMissing[] = {"", "sequence", "'+'", "quality"};
        return Failure{current_->line, 0,
                       "FASTQ record " + Quoted(current_->id) + " ends before its " +
                           std::string(kMissing[fastqLine_]) + " line"};
      }
      return std::nullopt;
    case Format::kStockholm:
      if (inAlignment_)
        return Failure{
            lastLine, 0,
            "the alignment of line " + std::to_string(headerLine_) + " is not ended by '//'"};
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Failure> Reader::Byte(char c) {
  // Counting first makes `column_` the 1-based place of `c` while it is handled.
  ++column_;
  switch (mode_) {
    case Mode::kLineStart: return LineStart(c);
    case Mode::kSkip: return std::nullopt;
    case Mode::kBlank:
      if (!IsBlank(c)) return At(blankFault_);
      return std::nullopt;
    case Mode::kHeaderGap:
      if (IsBlank(c)) return std::nullopt;
      mode_ = Mode::kHeaderWord;
      return IdByte(c, current_->id);
    case Mode::kHeaderWord:
      if (IsBlank(c)) {
        MakeSafeId(current_->id, out_.size());
        mode_ = Mode::kSkip;
        return std::nullopt;
      }
      return IdByte(c, current_->id);
    case Mode::kResidues: return Residue(c);
    case Mode::kQuality:
      if (!IsBlank(c)) ++fastqQualBytes_;
      return std::nullopt;
    case Mode::kHash:
      // The mode serves two cases: before the format is known Detect gathers the bytes in
      // `pending_`, afterwards they gather in `word_` until there are enough for NameEnded to
      // decide.
      if (format_ == Format::kUnknown) return Detect(c);
      word_ += c;
      if (word_.size() < kStockholmHeader.size()) return std::nullopt;
      return NameEnded();
    case Mode::kNameWord:
      if (IsBlank(c)) return NameEnded();
      return IdByte(c, word_);
    case Mode::kAfterEnd:
      if (!IsBlank(c)) return At("text after '//' on its line");
      return std::nullopt;
  }
  return std::nullopt;
}

// The format is not known yet: the bytes of the line wait in pending_ until the first
// non-blank one (and, for '#', the next few) decide it; then the line is replayed.
std::optional<Failure> Reader::Detect(char c) {
  pending_ += c;
  if (pending_.find_first_not_of(" \t\r\v\f") == std::string::npos) return std::nullopt;
  // Only a '#' in the very first column can open a Stockholm file. "# STOCKHOLM 1.0" is decided at
  // its 11th byte; a shorter line is settled by EndLine.
  if (pending_[0] == '#' && pending_.size() < kStockholmHeader.size()) {
    mode_ = Mode::kHash;
    return std::nullopt;
  }
  if (pending_.starts_with(kStockholmHeader))
    format_ = Format::kStockholm;
  else if (pending_[0] == '>' || pending_[0] == ';')
    format_ = Format::kFasta;
  else if (pending_[0] == '@')
    format_ = Format::kFastq;
  else
    format_ = Format::kPlain;
  // The format is set before the replay, so the replayed bytes cannot come back here. Byte counts
  // columns again, so the column restarts at 0 and faults keep their true place.
  std::string line = std::move(pending_);
  pending_.clear();
  column_ = 0;
  mode_ = Mode::kLineStart;
  word_.clear();
  for (char b : line)
    if (auto f = Byte(b)) return f;
  return std::nullopt;
}

std::optional<Failure> Reader::LineStart(char c) {
  switch (format_) {
    case Format::kUnknown: return Detect(c);
    case Format::kFasta:
      if (c == '>') {
        // The previous record must be checked before OpenRecord points `current_` at the new one
        // and clears `sawData_`.
        if (auto f = CloseRecord()) return f;
        if (auto f = OpenRecord()) return f;
        // Marks still held from the previous sequence were stop marks at its end, so they are
        // forgotten without a log entry.
        fastaHeld_ = Held{};
        held_ = &fastaHeld_;
        mode_ = Mode::kHeaderGap;
        return std::nullopt;
      }
      if (c == ';') {
        mode_ = Mode::kSkip;
        return std::nullopt;
      }
      if (current_ == nullptr) {
        if (!IsBlank(c)) return At("sequence data before the first '>' header");
        blankFault_ = "sequence data before the first '>' header";
        mode_ = Mode::kBlank;
        return std::nullopt;
      }
      mode_ = Mode::kResidues;
      return Residue(c);
    case Format::kFastq: return FastqLineStart(c);
    case Format::kPlain:
      // The mode stays kLineStart, so the next byte comes here again and leading blanks open no
      // record.
      if (IsBlank(c)) return std::nullopt;  // still the line start
      if (firstDataLine_ == 0) firstDataLine_ = line_;
      // A file whose first data line starts with '>' is read as FASTA, so `firstDataLine_` names
      // an earlier line here.
      if (c == '>' && column_ == 1)
        return Failure{firstDataLine_, 0, "sequence data before the first '>' header"};
      if (auto f = OpenRecord()) return f;
      fastaHeld_ = Held{};
      held_ = &fastaHeld_;
      MakeSafeId(current_->id, out_.size());
      mode_ = Mode::kResidues;
      return Residue(c);
    case Format::kStockholm:
      word_.clear();
      if (c == '#' && column_ == 1) {
        word_ += c;
        mode_ = Mode::kHash;
        return std::nullopt;
      }
      if (IsBlank(c)) return std::nullopt;  // leading blanks or a blank line
      mode_ = Mode::kNameWord;
      return IdByte(c, word_);
  }
  return std::nullopt;
}

std::optional<Failure> Reader::FastqLineStart(char c) {
  // The place in the record, not the first byte, decides what a line is: a quality line may itself
  // begin with '@' or '+'.
  switch (fastqLine_) {
    case 0:
      if (c == '@') {
        if (auto f = OpenRecord()) return f;
        fastaHeld_ = Held{};
        held_ = &fastaHeld_;
        fastqSeqBytes_ = fastqQualBytes_ = 0;
        mode_ = Mode::kHeaderGap;
        return std::nullopt;
      }
      blankFault_ = "expected a FASTQ header line starting with '@'";
      if (!IsBlank(c)) return At(blankFault_);
      mode_ = Mode::kBlank;
      return std::nullopt;
    case 1:
      if (c == '+')
        return Failure{current_->line, 0,
                       "FASTQ record " + Quoted(current_->id) + " has no sequence line"};
      mode_ = Mode::kResidues;
      return Residue(c);
    case 2:
      if (c != '+')
        return At("FASTQ record " + Quoted(current_->id) + " of line " +
                  std::to_string(current_->line) + ": expected the '+' line");
      mode_ = Mode::kSkip;
      return std::nullopt;
    default:
      mode_ = Mode::kQuality;
      // The first quality byte arrives in line-start mode and must be counted here, as Byte counts
      // only those after it.
      if (!IsBlank(c)) ++fastqQualBytes_;
      return std::nullopt;
  }
}

std::optional<Failure> Reader::FastqEndLine() {
  switch (fastqLine_) {
    case 0:
      // `current_` may still point at the previous record, so the mode has to tell a header from
      // an empty or blank line between records.
      if (current_ != nullptr && mode_ != Mode::kBlank && mode_ != Mode::kLineStart) {
        MakeSafeId(current_->id, out_.size());
        fastqLine_ = 1;
      }
      return std::nullopt;
    case 1:
      if (auto f = CloseRecord()) return f;
      fastqLine_ = 2;
      return std::nullopt;
    case 2:
      // Still at the line start means the line was empty, so FastqLineStart never saw it to refuse
      // it.
      if (mode_ == Mode::kLineStart)
        return At("FASTQ record " + Quoted(current_->id) + " of line " +
                  std::to_string(current_->line) + ": expected the '+' line");
      fastqLine_ = 3;
      return std::nullopt;
    default:
      // The sequence count covers gaps, '*' and dropped characters too: "AC-G*" needs five quality
      // characters although only ACG is kept.
      if (fastqQualBytes_ != fastqSeqBytes_)
        return At("FASTQ record " + Quoted(current_->id) + " of line " +
                  std::to_string(current_->line) + ": the quality line has " +
                  std::to_string(fastqQualBytes_) + " characters, the sequence " +
                  std::to_string(fastqSeqBytes_) +
                  " (a record is four lines: @header, sequence, '+', quality)");
      fastqLine_ = 0;
      return std::nullopt;
  }
}

std::optional<Failure> Reader::EndLine() {
  std::optional<Failure> f;
  switch (format_) {
    case Format::kUnknown:
      if (mode_ == Mode::kHash) {  // a short line starting with '#' decides it
        column_ = 0;
        std::string line = std::move(pending_);
        pending_.clear();
        format_ = Format::kPlain;
        mode_ = Mode::kLineStart;
        for (char b : line)
          if ((f = Byte(b))) return f;
        // The format is now plain, so this second call ends the replayed line as plain text and
        // goes no deeper.
        return EndLine();
      }
      pending_.clear();
      break;
    case Format::kFasta:
      if (mode_ == Mode::kHeaderGap || mode_ == Mode::kHeaderWord)
        MakeSafeId(current_->id, out_.size());
      break;
    case Format::kFastq: f = FastqEndLine(); break;
    case Format::kPlain:
      // The residue mode shows that this line opened a record; blank lines leave the mode at the
      // line start and are skipped.
      if (mode_ == Mode::kResidues) f = CloseRecord();
      current_ = nullptr;
      break;
    case Format::kStockholm:
      // A name that runs up to the newline has met no blank to end it. NameEnded must run before
      // the next two tests, since it sets the mode they look at: "//" gives kAfterEnd, a bare name
      // gives kResidues without data.
      if (mode_ == Mode::kHash || mode_ == Mode::kNameWord) f = NameEnded();
      if (!f && mode_ == Mode::kResidues && !lineHasData_)
        f = At("line names " + Quoted(current_->id) + " but holds no aligned sequence");
      if (!f && mode_ == Mode::kAfterEnd) {
        // A name can receive more residues in later blocks, so the alignment's records are checked
        // only once "//" has closed it.
        for (std::size_t i = first_; i < out_.size() && !f; ++i) {
          current_ = &out_[i];
          held_ = &heldByName_[i - first_];
          sawData_ = true;
          f = CloseRecord();
        }
        inAlignment_ = false;
      }
      break;
  }
  if (f) return f;
  ++line_;
  column_ = 0;
  mode_ = Mode::kLineStart;
  return std::nullopt;
}

std::optional<Failure> Reader::NameEnded() {
  if (mode_ == Mode::kHash) {
    mode_ = Mode::kSkip;
    if (word_.starts_with(kStockholmHeader)) {
      if (inAlignment_)
        return At("'# STOCKHOLM' before '//' ended the alignment of line " +
                  std::to_string(headerLine_));
      inAlignment_ = true;
      headerLine_ = line_;
      // Names are matched within one alignment only: the same name in a later alignment starts a
      // new record.
      first_ = out_.size();
      byName_.clear();
      heldByName_.clear();
      return std::nullopt;
    }
    if (!inAlignment_) return At("expected '# STOCKHOLM' or the end of the file after '//'");
    return std::nullopt;  // #=GF, #=GS, #=GR, #=GC and comments carry nothing velmora reads
  }
  if (!inAlignment_) return At("expected '# STOCKHOLM' or the end of the file after '//'");
  if (word_ == "//") {
    mode_ = Mode::kAfterEnd;
    return std::nullopt;
  }
  // The stored index is that of the record OpenRecord is about to append. An index survives growth
  // of the vector, which a pointer would not. A known name goes on filling its old record, so
  // blocks "s1 AC" and "s1 GT" give ACGT.
  auto [it, isNew] = byName_.try_emplace(word_, out_.size());
  if (isNew) {
    if (auto f = OpenRecord()) return f;
    current_->id = word_;
    // Only the record's copy is altered; the map keeps the raw bytes, so names that differ just in
    // control bytes remain separate.
    MakeSafeId(current_->id, out_.size());
    heldByName_.emplace_back();
  }
  // Both pointers are taken afresh, since appending may have moved the elements. Marks held per
  // name carry over blocks, so a '*' ending one block becomes a fault once a letter follows in the
  // next.
  current_ = &out_[it->second];
  held_ = &heldByName_[it->second - first_];
  lineHasData_ = false;
  mode_ = Mode::kResidues;
  return std::nullopt;
}

std::optional<Failure> Reader::OpenRecord() {
  // Appending may move the earlier records, so a pointer to one of them is no longer valid after
  // this.
  Record& r = out_.emplace_back();
  r.source = source_;
  r.line = line_;
  current_ = &r;
  sawData_ = false;
  return std::nullopt;
}

std::optional<Failure> Reader::CloseRecord() {
  if (current_ == nullptr) return std::nullopt;
  Record& r = *current_;
  // Two faults are kept apart: nothing but blanks after the header, and data of which no letter is
  // left, such as "--*". EndLine checks Stockholm lines for missing data itself.
  if (!sawData_ && format_ != Format::kStockholm)
    return Failure{r.line, 0, "header " + Quoted(r.id) + " has no sequence"};
  if (r.seq.empty())
    return Failure{r.line, 0, "sequence " + Quoted(r.id) + " is empty after cleaning"};
  return std::nullopt;
}

std::optional<Failure> Reader::Spend(std::size_t n) {
  // Identifier bytes and kept letters are charged here; gaps and dropped characters are not. A
  // total of exactly kMaxCharacters still passes.
  characters_ += n;
  if (characters_ > kMaxCharacters)
    return At("more than " + std::to_string(kMaxCharacters) +
              " characters of identifiers and sequences, velmora's limit");
  return std::nullopt;
}

std::optional<Failure> Reader::IdByte(char c, std::string& word) {
  // NotALetter refuses byte 0 under any rules, so this branch ends the reading. Other control
  // bytes are accepted and replaced later by MakeSafeId.
  if (c == '\0') return NotALetter({source_, line_, column_, 0});
  if (auto f = Spend(1)) return f;
  word += c;
  return std::nullopt;
}

// An empty result means the character was logged and dropped, and reading goes on. The position
// comes from `c`, not from the reader, because a held '*' may lie on an earlier line.
std::optional<Failure> Reader::NotALetter(const BadChar& c) {
  // NUL bytes mean a binary file, which -d would turn into an endless quiet read.
  if (c.byte == 0)
    return Failure{c.line, c.column, "byte 0x00 is not a letter: binary data is refused"};
  if (!rules_.dropNonLetters)
    return Failure{
        c.line, c.column,
        ByteText(c.byte) + " is not a letter (-d drops characters that are not letters)"};
  log_.Add(c);
  return std::nullopt;
}

// A '*' is held back until a letter follows it: only then is it inside the sequence and a
// fault; at the end of the sequence it is a stop mark.
std::optional<Failure> Reader::Residue(char c) {
  switch (ClassOf(c)) {
    case CharClass::kLetter:
      sawData_ = lineHasData_ = true;
      if (held_->count > 0) {
        if (auto f = NotALetter(held_->first)) return f;
        // NotALetter has logged the first mark, so only the others are added. For "A**C" under -d
        // the count rises by 2, while just the first '*' can be shown with its place.
        log_.count += held_->count - 1;
        held_->count = 0;
      }
      if (auto f = Spend(1)) return f;
      current_->seq.push_back(rules_.keepCase ? c : kUpper[static_cast<unsigned char>(c)]);
      ++fastqSeqBytes_;
      return std::nullopt;
    case CharClass::kBlank: return std::nullopt;
    case CharClass::kGap:
      // Gaps vanish without a log entry, yet they count as data, so a sequence of gaps alone is
      // reported as empty after cleaning.
      sawData_ = lineHasData_ = true;
      ++fastqSeqBytes_;
      return std::nullopt;
    case CharClass::kStar:
      sawData_ = lineHasData_ = true;
      ++fastqSeqBytes_;
      // Only the first mark's place is stored, as that is the one a fault would name.
      if (held_->count++ == 0) held_->first = {source_, line_, column_, '*'};
      return std::nullopt;
    case CharClass::kOther:
      sawData_ = lineHasData_ = true;
      ++fastqSeqBytes_;
      return NotALetter({source_, line_, column_, static_cast<unsigned char>(c)});
  }
  return std::nullopt;
}

}  // namespace tidyseq
