#include "convert.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace tidyseq {
namespace {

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

CharClass ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (ClassOf(c) != CharClass::kBlank) return false;
  return true;
}

// Lines without their '\n'; a last line without one still counts.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

struct Word {
  std::string_view text;
  std::size_t end;  // index just past the word in the line it came from
};

Word FirstWord(std::string_view line, std::size_t from) {
  std::size_t b = from;
  while (b < line.size() && ClassOf(line[b]) == CharClass::kBlank) ++b;
  std::size_t e = b;
  while (e < line.size() && ClassOf(line[e]) != CharClass::kBlank) ++e;
  return {line.substr(b, e - b), e};
}

// Control bytes would survive velmora's word reader but not a terminal or a later tool.
std::string SafeId(std::string_view word, std::size_t ordinal) {
  if (word.empty()) return "seq" + std::to_string(ordinal);
  std::string id(word);
  for (char& c : id) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '_';
  }
  return id;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Residues of one record being built. A '*' is held back until a letter follows it: only
// then is it inside the sequence and a fault; at the end of the sequence it is a stop mark.
struct Builder {
  std::vector<BadChar> heldStars;
  bool sawData = false;
};

void AppendResidues(std::string_view part, std::size_t column, std::size_t line, std::size_t source,
                    const CleanRules& rules, Record& rec, Builder& b, BadCharLog& log) {
  b.sawData = true;
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    switch (ClassOf(c)) {
      case CharClass::kLetter:
        if (!b.heldStars.empty()) {
          for (const BadChar& s : b.heldStars) log.Add(s);
          b.heldStars.clear();
        }
        rec.seq.push_back(rules.keepCase ? c : kUpper[static_cast<unsigned char>(c)]);
        break;
      case CharClass::kGap:
      case CharClass::kBlank:
        break;
      case CharClass::kStar:
        b.heldStars.push_back({source, line, column + i, static_cast<unsigned char>(c)});
        break;
      case CharClass::kOther:
        log.Add({source, line, column + i, static_cast<unsigned char>(c)});
        break;
    }
  }
}

std::optional<Failure> CheckFinished(const Record& rec, const Builder& b) {
  if (!b.sawData) return Failure{rec.line, "header " + Quoted(rec.id) + " has no sequence"};
  if (rec.seq.empty())
    return Failure{rec.line, "sequence " + Quoted(rec.id) + " is empty after cleaning"};
  return std::nullopt;
}

Record NewRecord(std::string_view word, std::size_t source, std::size_t line,
                 const std::vector<Record>& out) {
  Record r;
  r.id = SafeId(word, out.size() + 1);
  r.source = source;
  r.line = line;
  return r;
}

std::optional<Failure> ReadFasta(std::string_view text, std::size_t source, const CleanRules& rules,
                                 std::vector<Record>& out, BadCharLog& log) {
  LineCursor lines(text);
  std::string_view line;
  bool open = false;
  Builder b;
  while (lines.Next(line)) {
    if (IsBlankLine(line) || line[0] == ';') continue;
    if (line[0] == '>') {
      if (open)
        if (auto f = CheckFinished(out.back(), b)) return f;
      out.push_back(NewRecord(FirstWord(line, 1).text, source, lines.number(), out));
      b = Builder{};
      open = true;
      continue;
    }
    if (!open) return Failure{lines.number(), "sequence data before the first '>' header"};
    AppendResidues(line, 1, lines.number(), source, rules, out.back(), b, log);
  }
  if (open) return CheckFinished(out.back(), b);
  return std::nullopt;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool IsStockholmHeader(std::string_view line) { return StartsWith(line, "# STOCKHOLM"); }

bool IsAlignmentEnd(std::string_view line) {
  Word w = FirstWord(line, 0);
  return w.text == "//" && IsBlankLine(line.substr(w.end));
}

std::optional<Failure> ReadStockholm(std::string_view text, std::size_t source,
                                     const CleanRules& rules, std::vector<Record>& out,
                                     BadCharLog& log) {
  LineCursor lines(text);
  std::string_view line;
  bool inAlignment = false;
  std::size_t headerLine = 0;
  std::size_t first = 0;  // index in `out` of the alignment's first record
  std::unordered_map<std::string, std::size_t> byName;
  std::vector<Builder> builders;  // parallel to out[first ...]
  while (lines.Next(line)) {
    if (IsBlankLine(line)) continue;
    if (!inAlignment) {
      if (!IsStockholmHeader(line))
        return Failure{lines.number(), "expected '# STOCKHOLM' or the end of the file after '//'"};
      inAlignment = true;
      headerLine = lines.number();
      first = out.size();
      byName.clear();
      builders.clear();
      continue;
    }
    if (IsAlignmentEnd(line)) {
      for (std::size_t i = first; i < out.size(); ++i)
        if (auto f = CheckFinished(out[i], builders[i - first])) return f;
      inAlignment = false;
      continue;
    }
    if (line[0] == '#') {
      if (IsStockholmHeader(line))
        return Failure{lines.number(), "'# STOCKHOLM' before '//' ended the alignment of line " +
                                           std::to_string(headerLine)};
      continue;  // #=GF, #=GS, #=GR, #=GC and comments carry nothing velmora reads
    }
    Word name = FirstWord(line, 0);
    std::string_view rest = line.substr(name.end);
    if (IsBlankLine(rest))
      return Failure{lines.number(),
                     "line names " + Quoted(name.text) + " but holds no aligned sequence"};
    auto [it, isNew] = byName.try_emplace(std::string(name.text), out.size());
    if (isNew) {
      out.push_back(NewRecord(name.text, source, lines.number(), out));
      builders.emplace_back();
    }
    AppendResidues(rest, name.end + 1, lines.number(), source, rules, out[it->second],
                   builders[it->second - first], log);
  }
  if (inAlignment)
    return Failure{lines.number(),
                   "the alignment of line " + std::to_string(headerLine) + " is not ended by '//'"};
  return std::nullopt;
}

std::optional<Failure> ReadPlain(std::string_view text, std::size_t source, const CleanRules& rules,
                                 std::vector<Record>& out, BadCharLog& log) {
  LineCursor lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    if (IsBlankLine(line)) continue;
    out.push_back(NewRecord({}, source, lines.number(), out));
    Builder b;
    AppendResidues(line, 1, lines.number(), source, rules, out.back(), b, log);
    if (auto f = CheckFinished(out.back(), b)) return f;
  }
  return std::nullopt;
}

}  // namespace

Format DetectFormat(std::string_view text) {
  LineCursor lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    if (IsBlankLine(line)) continue;
    if (IsStockholmHeader(line)) return Format::kStockholm;
    break;
  }
  if (StartsWith(text, ">") || text.find("\n>") != std::string_view::npos) return Format::kFasta;
  return Format::kPlain;
}

std::optional<Failure> ReadSequences(std::string_view text, std::size_t source,
                                     const CleanRules& rules, std::vector<Record>& out,
                                     BadCharLog& log) {
  switch (DetectFormat(text)) {
    case Format::kFasta:
      return ReadFasta(text, source, rules, out, log);
    case Format::kStockholm:
      return ReadStockholm(text, source, rules, out, log);
    case Format::kPlain:
      return ReadPlain(text, source, rules, out, log);
  }
  return std::nullopt;
}

}  // namespace tidyseq
