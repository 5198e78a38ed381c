// tidyseq: turns FASTA, FASTQ, Stockholm and plain one-sequence-per-line files, plain or
// gzip-compressed, into velmora's input, one "ID LENGTH SEQUENCE" line per sequence. This file
// owns the command line, the filters, the identifiers, the masks, velmora's limits and all
// output; input.h reads bytes, convert.h reads formats, mask.h masks.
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/limits.h"
#include "convert.h"
#include "input.h"
#include "mask.h"

namespace tidyseq {
namespace {

// velmora stops with an error past this many records.
constexpr auto kMaxSequences = static_cast<std::size_t>(velmora::kMaxSequences);

// Means standard input as a FILE and standard output as the value of -o.
constexpr std::string_view kStdinName = "-";
constexpr std::string_view kStdinShown = "<stdin>";

// Goes to standard error when there are no arguments and to standard output for -h. The mask
// parameters and limits are literal text here, so changing the constants in mask.cpp does not
// update them.
constexpr std::string_view kUsage =
    "Usage: tidyseq [-k] [-d] [-m MINLEN] [-u] [-r] [-a] [-l] [-q] [-o OUTFILE] [FILE...]\n"
    "Writes the sequences of FASTA, FASTQ, Stockholm or plain-text files (one sequence a\n"
    "line; the format is detected from each file's content, and gzip-compressed files are\n"
    "read as they are) as velmora's input: one line \"ID LENGTH SEQUENCE\" per sequence.\n"
    "FILE \"-\", or no FILE when options are given, is standard input; without arguments\n"
    "tidyseq prints this text and exits with status 1.\n"
    "\n"
    "  -o OUTFILE  write to OUTFILE, not standard output (\"-o -\": standard output)\n"
    "  -k          keep the case of letters (default: upper-case; keep it for velmora -u)\n"
    "  -d          drop characters that are not letters (default: refuse them)\n"
    "  -m MINLEN   drop sequences shorter than MINLEN letters\n"
    "  -u          drop sequences equal to an earlier one (after cleaning)\n"
    "  -r          make repeated identifiers unique with a suffix .2, .3, ... (default:\n"
    "              refuse them)\n"
    "  -a          write ambiguity letters in lower case (protein X B Z J U O; DNA N R Y S W\n"
    "              K M B D H V), so that velmora -u leaves them out\n"
    "  -l          write low-complexity regions in lower case: DUST (window 64, threshold\n"
    "              20) for DNA, SEG (window 12, complexities 2.2 and 2.5) for protein\n"
    "  -q          report nothing on standard error but errors\n"
    "  -h          print this text and exit with status 0\n"
    "  --version   print the version and exit with status 0\n"
    "\n"
    "ID is the first word of the FASTA or FASTQ header or the Stockholm name, or seq<N> (the\n"
    "Nth sequence read) for plain text and empty headers. Gaps '-' and '.', white space and a\n"
    "final '*' are removed. FASTQ records are four lines (@header, sequence, '+', quality);\n"
    "only the sequence is kept. Stockholm annotations (#=GF, #=GS, #=GR, #=GC) are ignored,\n"
    "and a name's blocks are joined in first-seen order. -a and -l take the input as DNA\n"
    "when at least 90% of its letters are A, C, G, T, U or N, else as protein; other letters\n"
    "keep the case of -k. At the end, a line on standard error gives the number of\n"
    "sequences and residues written and the shortest and longest length.\n"
    "\n"
    "Every error exits with status 1 before anything is written: a file that cannot be read\n"
    "or a truncated gzip file, sequence data before the first FASTA header, a header without\n"
    "sequence, a FASTQ record without its four lines, a character that is not a letter (the\n"
    "first one is reported with file, line and column), an identifier used twice (both lines\n"
    "are reported), no sequence left, and what velmora cannot take: more than 1000000\n"
    "sequences or 2147483647 characters. A failed write also exits with status 1.\n";

constexpr std::string_view kTryHelp = "Try 'tidyseq -h' for the options.\n";

struct Options {
  CleanRules rules;
  std::size_t minLength = 0;
  bool unique = false;
  bool renameRepeats = false;
  bool maskAmbiguous = false;
  bool maskLowComplexity = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  // Unset means standard output.
  std::optional<std::string> output;
  // A position in this list is the source number used in messages, so the order must stay as
  // given.
  std::vector<std::string> files;
};

// The result of fwrite is not looked at here; a failure sets the stream's error flag, which
// WriteOutput tests after the last record.
void Print(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

// One "tidyseq: ..." line on standard error.
void Report(std::string_view text) {
  // The line is built whole so that it goes out in one call.
  std::string line = "tidyseq: ";
  line += text;
  line += '\n';
  Print(stderr, line);
}

// std::exit flushes the stdio streams but does not run the destructors of local objects up the
// call chain, so nothing that must happen on failure may depend on one.
[[noreturn]] void Fail(std::string_view text) {
  Report(text);
  std::exit(1);
}

// from_chars takes no leading space or plus sign, and the whole text must be used up: "50" gives
// 50, while "50x" stops at the x and is refused. A number too large for size_t sets ec and is
// refused as well.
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
    // A lone "-" is shorter than two characters and so counts as a file name; after "--" every
    // word does.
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
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg[1] == '-') return "unknown option " + Quoted(arg);
    // Letters may be joined in one word. Inside the switch, continue moves on to the next letter,
    // while break leads to the code that takes a value. For "-km50", k sets keepCase and m then
    // takes "50"; for "-mk", the k is the value of m and is refused as a length.
    for (std::size_t j = 1; j < arg.size(); ++j) {
      char letter = arg[j];
      switch (letter) {
        case 'k': o.rules.keepCase = true; continue;
        case 'd': o.rules.dropNonLetters = true; continue;
        case 'u': o.unique = true; continue;
        case 'h': o.help = true; continue;
        case 'r': o.renameRepeats = true; continue;
        case 'a': o.maskAmbiguous = true; continue;
        case 'l': o.maskLowComplexity = true; continue;
        case 'q': o.quiet = true; continue;
        case 'o':
        case 'm': break;
        default: return "unknown option " + Quoted(std::string("-") + letter);
      }
      // The value is the rest of this word, else the next word.
      std::string_view value = arg.substr(j + 1);
      if (value.empty()) {
        if (i + 1 == argc) return "option -" + std::string(1, letter) + " needs a value";
        // The next word is taken even if it starts with '-', which is what lets "-o -" work.
        // Advancing i keeps the outer loop from reading it again as an option or file.
        value = argv[++i];
      }
      if (letter == 'o') {
        // Reached with an empty value just when the next word itself is empty, as in -o "".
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
      // The value used up the rest of this word, so no letters remain to be read.
      break;
    }
  }
  return std::nullopt;
}

std::string ErrnoText(int err) { return std::strerror(err); }

std::string Where(const std::vector<std::string>& shownNames, std::size_t source, std::size_t line,
                  std::size_t column = 0) {
  std::string w = shownNames[source];
  if (line != 0) {
    w += ':';
    w += std::to_string(line);
    if (column != 0) {
      w += ':';
      w += std::to_string(column);
    }
  }
  return w;
}

void ReportDropped(const DropLog& log, const std::vector<std::string>& shownNames) {
  // log.shown has log.kept filled entries, while log.count is the total. With 10 entries kept out
  // of 25 characters, 10 are listed and the next message speaks of 15 more.
  std::vector<BadChar> shown(log.shown.begin(), log.shown.begin() + log.kept);
  // Held-back '*' marks are logged late; file order reads better.
  std::stable_sort(shown.begin(), shown.end(), [](const BadChar& a, const BadChar& b) {
    if (a.source != b.source) return a.source < b.source;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  for (const BadChar& c : shown)
    Report(Where(shownNames, c.source, c.line, c.column) + ": " + ByteText(c.byte) +
           " is not a letter");
  if (log.count > shown.size())
    Report(std::to_string(log.count - shown.size()) +
           " more characters that are not letters not shown");
  Report("dropped " + std::to_string(log.count) + " characters that are not letters");
}

// Reads every input through one reader; ends the run at the first fault.
void ReadAll(const Options& o, const std::vector<std::string>& shownNames,
             std::vector<Record>& records, DropLog& log) {
  Input input;
  // One reader serves all files and appends to the same records, so the records of every input end
  // up in one list in the order of the command line.
  Reader reader(o.rules, records, log);
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    // Messages from Input carry the quoted name, whereas those built by Where use the plain name
    // from shownNames.
    std::string shown = o.files[i] == kStdinName ? std::string(kStdinShown) : Quoted(o.files[i]);
    if (auto error = input.Open(o.files[i], shown)) Fail(*error);
    // The number passed here must be the index into shownNames, because Where looks up a record's
    // or a bad character's source there.
    reader.Start(i);
    for (;;) {
      std::string_view piece;
      if (auto error = input.Read(piece)) Fail(*error);
      // An empty piece is Input's sign for the end of the data, so it turns into Finish and is
      // never fed. The failure is checked before the loop is left, so faults that show up at the
      // end of a file are reported too.
      std::optional<Failure> failure = piece.empty() ? reader.Finish() : reader.Feed(piece);
      if (failure)
        Fail(Where(shownNames, i, failure->line, failure->column) + ": " + failure->text);
      if (piece.empty()) break;
    }
    input.Close();
  }
}

// Identifiers name sequences in every later table, so each must be unique: a repeat is
// refused, or with -r given the first free name among id.2, id.3, ...
std::size_t CheckIdentifiers(const Options& o, const std::vector<std::string>& shownNames,
                             std::vector<Record*>& kept) {
  // The keys are views of the id strings inside the records. They hold because the records do not
  // move and a record that owns a key is never renamed; the loop below changes just the repeats.
  std::unordered_map<std::string_view, const Record*> first;
  std::vector<Record*> repeats;
  for (Record* r : kept) {
    auto [it, isNew] = first.try_emplace(r->id, r);
    if (isNew) continue;
    if (!o.renameRepeats)
      Fail(Where(shownNames, r->source, r->line) + ": identifier " + Quoted(r->id) +
           " was already used at " + Where(shownNames, it->second->source, it->second->line) +
           " (-r makes identifiers unique)");
    repeats.push_back(r);
  }
  // Owns its strings, unlike the map above, since it also has to hold names made up here.
  std::unordered_set<std::string> taken;
  // All identifiers from the input are reserved before any renaming, so a new name cannot collide
  // with one that comes later. For a, a, a.2, a the second record becomes a.3, because a.2 is
  // taken, and the fourth becomes a.4.
  for (const auto& [id, r] : first) taken.emplace(id);
  for (Record* r : repeats) {
    // The count restarts at 2 for each repeat and ends at the first name that insert accepts.
    for (std::size_t n = 2;; ++n) {
      std::string name = r->id + "." + std::to_string(n);
      if (taken.insert(name).second) {
        r->id = std::move(name);
        break;
      }
    }
  }
  return repeats.size();
}

// Gives "1 residue" but "0 residues" and "2 residues"; what must be a singular that takes a plain
// s.
std::string Counted(std::size_t n, std::string_view what) {
  std::string text = std::to_string(n);
  text += ' ';
  text += what;
  if (n != 1) text += 's';
  return text;
}

void Mask(const Options& o, std::vector<Record*>& kept) {
  AlphabetGuess guess;
  // The alphabet is decided once, over all the records that passed the filters, so a single odd
  // sequence is masked like the rest and -m or -u can influence the choice.
  for (const Record* r : kept) guess.Add(r->seq);
  Alphabet alphabet = guess.Result();
  std::size_t ambiguous = 0;
  std::size_t lowComplexity = 0;
  // The ambiguity letters of an alphabet are never part of the runs that DUST or SEG searches, so
  // no letter is counted by both masks and their order does not matter. Letters that were already
  // lower case under -k are counted as masked too.
  for (Record* r : kept) {
    if (o.maskAmbiguous) ambiguous += MaskAmbiguous(r->seq, alphabet);
    if (o.maskLowComplexity)
      lowComplexity += alphabet == Alphabet::kDna ? MaskDust(r->seq) : MaskSeg(r->seq);
  }
  // Quiet suppresses the messages alone, which is why this test comes after the masking.
  if (o.quiet) return;
  std::string kind = alphabet == Alphabet::kDna ? "DNA" : "protein";
  if (o.maskAmbiguous)
    Report("masked " + Counted(ambiguous, "ambiguity letter") + " (" + kind + ")");
  if (o.maskLowComplexity)
    Report("masked " + Counted(lowComplexity, "residue") + " of low complexity (" +
           (alphabet == Alphabet::kDna ? "DUST" : "SEG") + ", " + kind + ")");
}

void AppendNumber(std::string& out, std::size_t n) {
  // A 64-bit size_t has at most 20 digits, so to_chars has room enough and ec needs no test.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// The output file gets 0664 before the umask, as velmora's run files do.
std::FILE* CreateOutput(const std::string& name) {
  // O_TRUNC empties an existing file, so this must not run before all inputs are read and checked.
  // The mode is passed to open directly because fopen offers no way to choose it, and it applies
  // just when the file is created.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) Fail("cannot create " + Quoted(name) + ": " + ErrnoText(errno));
  // From here on the stream owns the descriptor, and fclose closes both.
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) Fail("cannot create " + Quoted(name) + ": " + ErrnoText(errno));
  return f;
}

void WriteOutput(const Options& o, const std::vector<Record*>& kept) {
  std::FILE* f = o.output ? CreateOutput(*o.output) : stdout;
  std::string shown = o.output ? Quoted(*o.output) : "standard output";
  std::string line;
  // line is reused for the short "ID LENGTH " prefix, and the sequence is written from the record
  // without being copied into it. A record s1 with ACGT comes out as "s1 4 ACGT".
  for (const Record* r : kept) {
    line.clear();
    line += r->id;
    line += ' ';
    AppendNumber(line, r->seq.size());
    line += ' ';
    Print(f, line);
    Print(f, r->seq);
    Print(f, "\n");
  }
  // fflush pushes out what is still buffered, and ferror catches a write that failed earlier in
  // the loop, which Print does not report.
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  // Saved at once, because fclose below may change errno.
  int err = errno;
  // Closing can reveal a write error of its own, so its result counts. fclose stands before
  // !failed so that the file is closed in either case, while the error number of an earlier
  // failure is kept. Standard output is flushed but not closed.
  if (o.output && std::fclose(f) != 0 && !failed) {
    failed = true;
    err = errno;
  }
  if (failed) Fail("cannot write " + shown + ": " + ErrnoText(err));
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
  // Acted on after the whole command line has parsed, so a bad option next to -h is still an
  // error. When both are given, help wins over the version.
  if (o.help) {
    Print(stdout, kUsage);
    return 0;
  }
  if (o.version) {
    // The literals are joined by the compiler, so TIDYSEQ_VERSION must expand to a string literal.
    Print(stdout, "tidyseq " TIDYSEQ_VERSION "\n");
    return 0;
  }
  // Must come before shownNames is built, which needs one entry for each file at the same index.
  if (o.files.empty()) o.files.emplace_back(kStdinName);

  std::vector<std::string> shownNames;
  for (const std::string& f : o.files)
    shownNames.emplace_back(f == kStdinName ? std::string(kStdinShown) : f);

  // Must not grow or be reordered after ReadAll: kept holds pointers to its elements, and seen and
  // the identifier map hold views of their strings.
  std::vector<Record> records;
  DropLog log;
  ReadAll(o, shownNames, records, log);
  if (log.count > 0 && !o.quiet) ReportDropped(log, shownNames);
  if (records.empty()) Fail("no sequences in the input");

  std::size_t read = records.size();
  std::vector<Record*> kept;
  kept.reserve(records.size());
  std::size_t tooShort = 0;
  std::size_t duplicates = 0;
  // Holds views of the sequences, so these must stay unchanged while the filter loop runs. Masking
  // edits them in place, but later, when seen is no longer consulted.
  std::unordered_set<std::string_view> seen;
  for (Record& r : records) {
    if (r.seq.size() < o.minLength) {
      ++tooShort;
      continue;
    }
    // Without -u the insert is skipped altogether. With it the first of several equal sequences
    // stays. The comparison is by exact bytes, so under -k "ACGT" and "acgt" are different, and a
    // sequence already dropped for its length is never entered.
    if (o.unique && !seen.insert(r.seq).second) {
      ++duplicates;
      continue;
    }
    kept.push_back(&r);
  }
  if (o.minLength > 0 && !o.quiet)
    Report("dropped " + std::to_string(tooShort) + " of " + std::to_string(read) +
           " sequences shorter than " + std::to_string(o.minLength));
  if (o.unique && !o.quiet)
    Report("dropped " + std::to_string(duplicates) + " duplicate sequences");
  if (kept.empty()) Fail("no sequences left after -m and -u");
  // The limit applies to what would be written, so an input with more sequences passes if -m and
  // -u bring it down far enough.
  if (kept.size() > kMaxSequences)
    Fail(std::to_string(kept.size()) + " sequences; velmora takes at most " +
         std::to_string(kMaxSequences));
  // Looks at the kept records alone: an identifier shared with a dropped record is no repeat.
  std::size_t renamed = CheckIdentifiers(o, shownNames, kept);
  if (renamed > 0 && !o.quiet)
    Report("renamed " + std::to_string(renamed) + " repeated identifiers");
  if (o.maskAmbiguous || o.maskLowComplexity) Mask(o, kept);

  // Every check that can refuse the input lies above this call. It does not return if the write
  // fails, so the summary below describes output that was written.
  WriteOutput(o, kept);
  if (!o.quiet) {
    std::size_t residues = 0;
    // kept has at least one record here, since an empty list ended the run above, so front is
    // valid and shortest starts from a real length.
    std::size_t shortest = kept.front()->seq.size();
    std::size_t longest = 0;
    for (const Record* r : kept) {
      residues += r->seq.size();
      shortest = std::min(shortest, r->seq.size());
      longest = std::max(longest, r->seq.size());
    }
    Report(Counted(kept.size(), "sequence") + ", " + Counted(residues, "residue") + ", shortest " +
           std::to_string(shortest) + ", longest " + std::to_string(longest));
  }
  return 0;
}

}  // namespace
}  // namespace tidyseq

int main(int argc, char** argv) { return tidyseq::Run(argc, argv); }
