// tidyseq: turns FASTA, Stockholm and plain one-sequence-per-line files into velmora's input,
// one "ID LENGTH SEQUENCE" line per sequence. This file owns the command line, file reading,
// the length and duplicate filters, velmora's limits and all output; convert.h reads formats.
// Everything is read and checked before the first byte is written: a run that fails for any
// reason but the write itself leaves no output file and nothing on standard output.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/limits.h"
#include "convert.h"

namespace tidyseq {
namespace {

// velmora stops with an error past this many records.
constexpr auto kMaxSequences = static_cast<std::size_t>(velmora::kMaxSequences);

constexpr std::string_view kStdinName = "-";
constexpr std::string_view kStdinShown = "<stdin>";

constexpr std::string_view kUsage =
    "Usage: tidyseq [-k] [-d] [-m MINLEN] [-u] [-o OUTFILE] [FILE...]\n"
    "Writes the sequences of FASTA, Stockholm or plain-text files (one sequence a line; the\n"
    "format is detected from each file's content) as velmora's input: one line\n"
    "\"ID LENGTH SEQUENCE\" per sequence. FILE \"-\", or no FILE when options are given, is\n"
    "standard input; without arguments tidyseq prints this text and exits with status 1.\n"
    "\n"
    "  -o OUTFILE  write to OUTFILE, not standard output (\"-o -\": standard output)\n"
    "  -k          keep the case of letters (default: upper-case; keep it for velmora -u)\n"
    "  -d          drop characters that are not letters (default: refuse them)\n"
    "  -m MINLEN   drop sequences shorter than MINLEN letters\n"
    "  -u          drop sequences equal to an earlier one (after cleaning)\n"
    "  -h          print this text and exit with status 0\n"
    "\n"
    "ID is the first word of the FASTA header or the Stockholm name, or seq<N> (the Nth\n"
    "sequence read) for plain text and empty headers. Gaps '-' and '.', white space and a\n"
    "final '*' are removed; other characters that are not letters are reported with file,\n"
    "line and column. Stockholm annotations (#=GF, #=GS, #=GR, #=GC) are ignored, and a\n"
    "name's blocks are joined in first-seen order.\n"
    "\n"
    "Every error exits with status 1 before anything is written: a file that cannot be read,\n"
    "sequence data before the first FASTA header, a header without sequence, refused\n"
    "characters, no sequence left, and what velmora cannot take: more than 1000000 sequences.\n"
    "A failed write also exits with status 1.\n";

constexpr std::string_view kTryHelp = "Try 'tidyseq -h' for the options.\n";

struct Options {
  CleanRules rules;
  std::size_t minLength = 0;
  bool unique = false;
  bool help = false;
  std::optional<std::string> output;
  std::vector<std::string> files;
};

void Print(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

// One "tidyseq: ..." line on standard error.
void Report(std::string_view text) {
  std::string line = "tidyseq: ";
  line += text;
  line += '\n';
  Print(stderr, line);
}

[[noreturn]] void Fail(std::string_view text) {
  Report(text);
  std::exit(1);
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

std::optional<std::size_t> ParseCount(std::string_view s) {
  std::size_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Returns the error text for a bad command line.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& o) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help") {
      o.help = true;
      continue;
    }
    if (arg[1] == '-') return "unknown option " + Quoted(arg);
    for (std::size_t j = 1; j < arg.size(); ++j) {
      char letter = arg[j];
      switch (letter) {
        case 'k':
          o.rules.keepCase = true;
          continue;
        case 'd':
          o.rules.dropNonLetters = true;
          continue;
        case 'u':
          o.unique = true;
          continue;
        case 'h':
          o.help = true;
          continue;
        case 'o':
        case 'm':
          break;
        default:
          return "unknown option " + Quoted(std::string("-") + letter);
      }
      // The value is the rest of this word, else the next word.
      std::string_view value = arg.substr(j + 1);
      if (value.empty()) {
        if (i + 1 == argc) return "option -" + std::string(1, letter) + " needs a value";
        value = argv[++i];
      }
      if (letter == 'o') {
        if (value.empty()) return "option -o needs a file name";
        if (value == kStdinName)
          o.output.reset();  // "-o -" is standard output, as "-" is standard input
        else
          o.output = std::string(value);
      } else {
        auto n = ParseCount(value);
        if (!n) return "option -m needs a length (a whole number), not " + Quoted(value);
        o.minLength = *n;
      }
      break;
    }
  }
  return std::nullopt;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Reads all of a file; a read error (EISDIR for a directory) is an error, not an end of file.
std::optional<std::string> ReadWholeFile(const std::string& name, std::string& text) {
  bool isStdin = name == kStdinName;
  std::string shown = isStdin ? std::string(kStdinShown) : Quoted(name);
  int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + shown + ": " + ErrnoText(errno);
  // A regular file fits at once, with one byte to spare so that the next read sees its end.
  struct stat st {};
  std::size_t size = 1 << 20;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::size_t>(st.st_size) + 1;
  text.assign(size, '\0');
  std::size_t used = 0;
  std::optional<std::string> error;
  for (;;) {
    if (used == text.size()) text.resize(text.size() + std::max<std::size_t>(used / 2, 1 << 20));
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read " + shown + ": " + ErrnoText(errno);
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  if (!isStdin) ::close(fd);
  return error;
}

std::string Where(const std::vector<std::string>& shownNames, std::size_t source,
                  std::size_t line) {
  std::string w = shownNames[source];
  if (line != 0) w += ":" + std::to_string(line);
  return w;
}

std::string ByteText(unsigned char c) {
  if (c > 0x20 && c < 0x7f) return Quoted(std::string(1, static_cast<char>(c)));
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", c);
  return std::string("byte ") + hex;
}

void ReportBadChars(const BadCharLog& log, const std::vector<std::string>& shownNames) {
  std::vector<BadChar> shown = log.shown;
  // Held-back '*' marks are logged late; file order reads better.
  std::stable_sort(shown.begin(), shown.end(), [](const BadChar& a, const BadChar& b) {
    if (a.source != b.source) return a.source < b.source;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  for (const BadChar& c : shown)
    Report(Where(shownNames, c.source, c.line) + ":" + std::to_string(c.column) + ": " +
           ByteText(c.byte) + " is not a letter");
  if (log.count > shown.size())
    Report(std::to_string(log.count - shown.size()) +
           " more characters that are not letters not shown");
}

void AppendNumber(std::string& out, std::size_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

void WriteOutput(const Options& o, const std::string& bytes) {
  if (!o.output) {
    Print(stdout, bytes);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      Fail("cannot write standard output: " + ErrnoText(errno));
    return;
  }
  std::FILE* f = std::fopen(o.output->c_str(), "wb");
  if (f == nullptr) Fail("cannot create " + Quoted(*o.output) + ": " + ErrnoText(errno));
  Print(f, bytes);
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  int err = errno;
  if (std::fclose(f) != 0 && !failed) {
    failed = true;
    err = errno;
  }
  if (failed) Fail("cannot write " + Quoted(*o.output) + ": " + ErrnoText(err));
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    Print(stderr, kUsage);
    return 1;
  }
  Options o;
  if (auto error = ParseOptions(argc, argv, o)) {
    Report(*error);
    Print(stderr, kTryHelp);
    return 1;
  }
  if (o.help) {
    Print(stdout, kUsage);
    return 0;
  }
  if (o.files.empty()) o.files.emplace_back(kStdinName);

  std::vector<std::string> shownNames;
  for (const std::string& f : o.files)
    shownNames.emplace_back(f == kStdinName ? std::string(kStdinShown) : f);

  std::vector<Record> records;
  BadCharLog log;
  std::string text;
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    if (auto error = ReadWholeFile(o.files[i], text)) Fail(*error);
    if (auto failure = ReadSequences(text, i, o.rules, records, log)) {
      ReportBadChars(log, shownNames);
      Fail(Where(shownNames, i, failure->line) + ": " + failure->text);
    }
  }
  ReportBadChars(log, shownNames);
  if (log.count > 0) {
    if (!o.rules.dropNonLetters)
      Fail("refused " + std::to_string(log.count) +
           " characters that are not letters (-d drops them)");
    Report("dropped " + std::to_string(log.count) + " characters that are not letters");
  }
  if (records.empty()) Fail("no sequences in the input");

  std::size_t read = records.size();
  std::vector<const Record*> kept;
  kept.reserve(records.size());
  std::size_t tooShort = 0;
  std::size_t duplicates = 0;
  std::unordered_set<std::string_view> seen;
  for (const Record& r : records) {
    if (r.seq.size() < o.minLength) {
      ++tooShort;
      continue;
    }
    if (o.unique && !seen.insert(r.seq).second) {
      ++duplicates;
      continue;
    }
    kept.push_back(&r);
  }
  if (o.minLength > 0)
    Report("dropped " + std::to_string(tooShort) + " of " + std::to_string(read) +
           " sequences shorter than " + std::to_string(o.minLength));
  if (o.unique) Report("dropped " + std::to_string(duplicates) + " duplicate sequences");
  if (kept.empty()) Fail("no sequences left after -m and -u");
  if (kept.size() > kMaxSequences)
    Fail(std::to_string(kept.size()) + " sequences; velmora takes at most " +
         std::to_string(kMaxSequences));

  std::size_t bytes = 0;
  for (const Record* r : kept) {
    bytes += r->id.size() + r->seq.size() + 24;
  }
  std::string out;
  out.reserve(bytes);
  for (const Record* r : kept) {
    out += r->id;
    out += ' ';
    AppendNumber(out, r->seq.size());
    out += ' ';
    out += r->seq;
    out += '\n';
  }
  WriteOutput(o, out);
  return 0;
}

}  // namespace
}  // namespace tidyseq

int main(int argc, char** argv) { return tidyseq::Run(argc, argv); }
