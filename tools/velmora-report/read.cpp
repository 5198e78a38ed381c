// The three inputs: sequences, velmora's console log, the results file (streamed).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "report.h"
#include "sha256.h"

namespace vreport {
namespace {

// Reads the three input files and reports failures as Error values instead of throwing or exiting.
// Sequences and the log go through ForEachLine, which hands one line at a time to a callback while
// the same bytes are hashed and counted. The results file is too large for that: ReadResults takes
// it in big blocks, parses runs of lines on several threads into separate Pieces, and joins these
// in file order. Sequences and parameters must be read before the results, since each pattern's
// sites are checked against or searched in the sequences, under the run's flags.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Newline is left out because lines arrive already split; carriage return is in, so a line ending
// in CR LF gives clean words.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

Error SystemError(const std::string& name) { return Error{name, 0, std::strerror(errno)}; }

// Lines of a file through one block buffer, hashed as they are read; the line buffer is reused.
class LineReader {
 public:
  LineReader(std::FILE* f, InputInfo& info) : f_(f), info_(info) {}

  /// False at the end; `line` holds the next line without its newline.
  bool Next(std::string& line) {
    line.clear();
    while (true) {
      // The buffer is refilled once it is used up. An empty `line` here means the file ended just
      // after a newline, so there is no further line to count.
      if (at_ == end_ && !Fill()) {
        if (line.empty()) return false;
        ++number_;  // a last line without its newline still counts
        return true;
      }
      const char* from = buf_ + at_;
      const void* nl = std::memchr(from, '\n', end_ - at_);
      if (nl != nullptr) {
        const std::size_t n = static_cast<const char*>(nl) - from;
        line.append(from, n);
        at_ += n + 1;
        ++number_;
        return true;
      }
      // No newline in the rest of the buffer: keep this part and go on, so a line may span several
      // buffers.
      line.append(from, end_ - at_);
      at_ = end_;
    }
  }
  std::int64_t number() const { return number_; }
  bool failed() const { return failed_; }

 private:
  bool Fill() {
    // At the end of the file both offsets become 0, so the buffer counts as used up and a further
    // call to Next asks for bytes again.
    at_ = 0;
    end_ = std::fread(buf_, 1, sizeof buf_, f_);
    if (end_ == 0) {
      // A read of zero bytes means either end or failure; Next returns false for both, and
      // failed() tells them apart.
      if (std::ferror(f_)) failed_ = true;
      return false;
    }
    hash_.Update(buf_, end_);
    info_.size += end_;
    return true;
  }

 public:
  std::string Digest() { return hash_.HexDigest(); }

 private:
  std::FILE* f_;
  InputInfo& info_;
  Sha256 hash_;
  char buf_[1 << 16];
  std::size_t at_ = 0, end_ = 0;
  std::int64_t number_ = 0;
  bool failed_ = false;
};

// Reads every line; `take(line, number)` may return an error that stops the reading.
template <typename Take>
std::optional<Error> ForEachLine(const std::string& name, InputInfo& info, Take&& take) {
  // Reset first, so after an early return the digest is still empty; it is filled in only when the
  // whole file was read.
  info = InputInfo{name, 0, ""};
  File f(std::fopen(name.c_str(), "rb"));
  if (f == nullptr) return SystemError(name);
  // On the heap because the reader holds a 64 KiB buffer. It is declared after `f`, so it goes
  // before the file it points into is closed.
  auto reader = std::make_unique<LineReader>(f.get(), info);
  std::string line;
  while (true) {
    if (!reader->Next(line)) break;
    // Stops at the first error, leaving the rest of the file unread and unhashed.
    if (auto e = take(line, reader->number())) return e;
  }
  if (reader->failed()) return SystemError(name);
  info.sha256 = reader->Digest();
  return {};
}

// The words are views into `line` and hold only until it changes, so callers copy what they keep.
// Empty words are not produced, which lets ReadSequences look at the first character of one
// unchecked.
void SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t from = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > from) words.push_back(line.substr(from, i - from));
  }
}

// Digits only, no sign; false past 2^62.
bool ParseCount(std::string_view s, std::int64_t& v) {
  if (s.empty()) return false;
  v = 0;
  for (char c : s) {
    // The limit is tested before multiplying: v is at most 2^58 here, so the result is at most 10
    // * 2^58 + 9, about 2.9e18, well inside 64 bits.
    if (c < '0' || c > '9' || v > (std::int64_t{1} << 58)) return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

constexpr const char* kHeader[5] = {"##########################################################",
                                    "#                                                        #",
                                    "#                       FINAL RESULTS                    #",
                                    "#                                                        #",
                                    "##########################################################"};

}  // namespace

std::string Error::Text() const {
  std::string t = "velmora-report: ";
  t += file;
  if (line > 0) {
    t += ':';
    t += std::to_string(line);
  }
  t += ": ";
  t += message;
  return t;
}

// The lines themselves are ignored; size and digest come from ForEachLine's reading.
bool HashFile(const std::string& name, InputInfo& info) {
  return !ForEachLine(name, info, [](const std::string&, std::int64_t) -> std::optional<Error> {
            return {};
          }).has_value();
}

// Identifiers and texts are appended together, so one index names the same record in both; that
// index is what Site::seq holds.
std::optional<Error> ReadSequences(const std::string& name, Sequences& out) {
  out = Sequences{};
  bool afterHeader = false;  // the line before began with '>'
  std::vector<std::string_view> words;
  auto e = ForEachLine(name, out.info, [&](const std::string& line, std::int64_t number) {
    SplitWords(line, words);
    // Blank lines are skipped and leave `afterHeader` as it was, so a blank between a FASTA header
    // and its sequence does not hide the format.
    if (words.empty()) return std::optional<Error>{};
    const bool header = words[0][0] == '>';
    if (words.size() != 3) {
      // A FASTA header, or the first sequence line under one.
      if (header || (afterHeader && words.size() == 1)) {
        return std::optional<Error>{
            Error{name, number,
                  "this looks like FASTA, not velmora input (one record a line: identifier length "
                  "sequence); convert it with tidyseq"}};
      }
      return std::optional<Error>{
          Error{name, number,
                "not a velmora input record (want three words: identifier length sequence)"}};
    }
    // A FASTA header of exactly three words passes as a record. With ">s1 some protein" the next
    // line, a single word, then gives the format away.
    afterHeader = header;
    // The '>' that FASTA headers leave on identifiers is no part of the name.
    out.ids.emplace_back(header && words[0].size() > 1 ? words[0].substr(1) : words[0]);
    out.texts.emplace_back(words[2]);
    return std::optional<Error>{};
  });
  return e;
}

// Looks for the heading of the options echo and takes the option lines right under it. The first
// line of another shape ends the echo, and the rest is skipped unless the heading comes again.
std::optional<Error> ReadLog(const std::string& name, Parameters& out, InputInfo& info) {
  out = Parameters{};
  bool inEcho = false;
  bool seen = false;
  auto e = ForEachLine(name, info, [&](const std::string& line, std::int64_t) {
    if (line == "The following are the options setting:") {
      inEcho = true;
      seen = true;
      return std::optional<Error>{};
    }
    if (!inEcho) return std::optional<Error>{};
    // "\t-X : VALUE"
    if (line.size() < 6 || line[0] != '\t' || line[1] != '-' || line.compare(3, 3, " : ") != 0) {
      inEcho = false;
      return std::optional<Error>{};
    }
    const char letter = line[2];
    const std::string value = line.substr(6);
    const bool unset = value == "(NOT SET)";
    if (std::strchr("lwckqnm", letter) != nullptr) {
      std::int64_t v = 0;
      if (!unset && ParseCount(value, v)) {
        out.numbers[letter] = v;
      } else {
        // An empty optional stands for both an unset option and a value that is not a plain count;
        // the key is present either way.
        out.numbers[letter] = std::nullopt;
      }
    } else if (std::strchr("iob", letter) != nullptr) {
      if (unset) {
        out.names[letter] = std::nullopt;
      } else {
        out.names[letter] = value;
      }
    } else {
      out.flags[letter] = value == "ON";
    }
    return std::optional<Error>{};
  });
  if (e) return e;
  // Without the echo nothing would be known about the run, so this is an error and `known` stays
  // false.
  if (!seen) {
    return Error{name, 0, "no options echo in it: give the console output of the velmora run"};
  }
  out.known = true;
  return {};
}

namespace {

// A job run beside this thread, or here and now when no thread is to be had.
class Aside {
 public:
  // The thread gets its own copy of `job`, so the original is still there to be run in the handler
  // if no thread could be started.
  template <typename Job>
  explicit Aside(Job job) {
    try {
      thread_ = std::thread(job);
    } catch (const std::system_error&) {
      job();
    }
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  // Joining here means that a return from the middle of a block still waits for the job, which
  // uses the caller's buffer and hash.
  ~Aside() { Wait(); }
  void Wait() {
    // Not joinable when the job ran in the constructor or was already waited for, so Wait may be
    // called repeatedly.
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// What a run of lines of the results file gives; pieces are put end to end in file order.
struct Piece {
  std::vector<Pattern> patterns;
  std::vector<Site> sites;
  std::vector<std::string> classes;
  bool anyMatched = false;
  std::optional<Error> error;  // the piece's first; it stops the piece
};

// One pattern line, `line` of the file, into `piece`.
std::optional<Error> ParseResultLine(const std::string& name, const Sequences& seqs, bool upperOnly,
                                     bool removedOverlaps, std::string_view line,
                                     std::int64_t number, Piece& piece) {
  // Kept per thread to reuse their memory from line to line; the two vectors are cleared before
  // use.
  thread_local std::vector<Site> matched;
  thread_local std::vector<std::int32_t> numbers;
  thread_local Matcher matcher;
  auto bad = [&](std::int64_t at, std::string message) {
    return std::optional<Error>{Error{name, at, std::move(message)}};
  };
  const std::string_view l = line;
  const auto notParsed = [&]() {
    return bad(number,
               "pattern line does not parse (want support TAB sequences TAB pattern"
               " [ seq pos]...)");
  };
  // For "2 TAB 2 TAB A.G 0 5 3 9" the tabs bound support 2 and sequence count 2, the pattern text
  // runs to the first space, and the pairs are (0, 5) and (3, 9).
  const std::size_t t1 = l.find('\t');
  const std::size_t t2 = t1 == l.npos ? l.npos : l.find('\t', t1 + 1);
  if (t2 == l.npos) return notParsed();
  Pattern p;
  p.line = number;
  if (!ParseCount(l.substr(0, t1), p.support) ||
      !ParseCount(l.substr(t1 + 1, t2 - t1 - 1), p.seqCount)) {
    return notParsed();
  }
  std::size_t end = l.find(' ', t2 + 1);
  if (end == l.npos) end = l.size();
  p.text.assign(l.substr(t2 + 1, end - t2 - 1));
  if (!ParsePattern(p.text, p.elements)) return notParsed();
  for (const Element& el : p.elements) {
    if (el.kind != Element::kDot) ++p.fixed;
    if (el.kind == Element::kClass) {
      bool known = false;
      // A linear search is enough as classes are few; ReadResults removes duplicates between
      // pieces.
      for (const std::string& c : piece.classes) known = known || c == el.Class().text;
      if (!known) piece.classes.push_back(el.Class().text);
    }
  }
  // The -p pairs.
  numbers.clear();
  for (std::size_t i = end; i < l.size();) {
    // Each number needs exactly one space before it: a doubled or trailing space leaves an empty
    // word, which ParseCount refuses.
    if (l[i] != ' ') return notParsed();
    std::size_t j = i + 1;
    while (j < l.size() && l[j] != ' ') ++j;
    std::int64_t v = 0;
    // Site stores 32-bit numbers, so larger values are refused before the cast.
    if (!ParseCount(l.substr(i + 1, j - i - 1), v) || v > INT32_MAX) return notParsed();
    numbers.push_back(static_cast<std::int32_t>(v));
    i = j;
  }
  if (numbers.size() % 2 != 0) return notParsed();
  // Must be taken before this pattern's sites are appended.
  p.firstSite = piece.sites.size();
  matcher.Set(p, upperOnly);
  if (!numbers.empty()) {
    for (std::size_t i = 0; i < numbers.size(); i += 2) {
      const std::int32_t s = numbers[i], pos = numbers[i + 1];
      const auto pair = [&]() { return std::to_string(s) + " " + std::to_string(pos); };
      if (static_cast<std::size_t>(s) >= seqs.size()) {
        return bad(number, "-p pair " + pair() + " names sequence " + std::to_string(s) +
                               " but the sequences file has " + std::to_string(seqs.size()) +
                               " (numbered from 0)");
      }
      const std::string& text = seqs.texts[static_cast<std::size_t>(s)];
      // Matcher::At would refuse this too, but checking first gives a message that names the
      // sequence and its length.
      if (static_cast<std::size_t>(pos) + p.elements.size() > text.size()) {
        return bad(number, "-p pair " + pair() + " runs past the end of sequence " +
                               seqs.ids[static_cast<std::size_t>(s)] + " (length " +
                               std::to_string(text.size()) + ")");
      }
      if (!matcher.At(text, static_cast<std::size_t>(pos))) {
        return bad(number, "occurrence " + pair() + " does not match " + p.text +
                               ": these results do not belong to " + seqs.info.name);
      }
      piece.sites.push_back(Site{s, pos});
    }
    p.siteCount = numbers.size() / 2;
    // Each occurrence has one pair, so the support column must equal the number of pairs.
    if (static_cast<std::int64_t>(p.siteCount) != p.support) {
      return bad(number, "support " + std::to_string(p.support) + " but " +
                             std::to_string(p.siteCount) + " -p pairs");
    }
  } else {
    piece.anyMatched = true;
    matched.clear();
    FindSites(p, seqs, upperOnly, matched);
    std::int64_t distinct = 0;
    for (std::size_t i = 0; i < matched.size(); ++i) {
      // Sites come in sequence order, so equal sequence numbers are adjacent and counting the
      // changes is enough: sequences 0, 0, 3 give 2.
      if (i == 0 || matched[i].seq != matched[i - 1].seq) ++distinct;
    }
    const bool same =
        static_cast<std::int64_t>(matched.size()) == p.support && distinct == p.seqCount;
    // With -r the counts found here may differ from the reported ones, so a difference is
    // accepted; `support` then keeps the file's number while `siteCount` holds the number found.
    if (!same && !removedOverlaps) {
      return bad(number, p.text + " occurs " + std::to_string(matched.size()) + " times in " +
                             std::to_string(distinct) + " sequences of " + seqs.info.name +
                             ", the results say " + std::to_string(p.support) + " in " +
                             std::to_string(p.seqCount) +
                             ": these results do not belong to it (or give --log of a run "
                             "with -u or -r)");
    }
    piece.sites.insert(piece.sites.end(), matched.begin(), matched.end());
    p.siteCount = matched.size();
  }
  piece.patterns.push_back(std::move(p));
  return std::optional<Error>{};
}

}  // namespace

// Works block by block: read, start hashing, find the lines, check the header, parse in parallel,
// merge, then move the unfinished line to the front. `lines` counts the lines of earlier blocks,
// so errors carry line numbers of the whole file.
std::optional<Error> ReadResults(const std::string& name, const Sequences& seqs,
                                 const Parameters& params, Results& out) {
  out.patterns.clear();
  out.sites.clear();
  // Both flags are false when no log was read.
  const bool upperOnly = params.Flag('u');
  const bool removedOverlaps = params.Flag('r');
  // The file is read in blocks of a few megabytes, each block's whole lines parsed on several
  // threads in runs of lines and put together in order: streamed, a block at a time.
  out.info = InputInfo{name, 0, ""};
  File f(std::fopen(name.c_str(), "rb"));
  if (f == nullptr) return SystemError(name);
  Sha256 hash;
  constexpr std::size_t kBlock = 4 << 20;
  // Grown without being filled first: fresh pages are dear.
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t kept = 0;             // bytes of an unfinished line at the front
  std::vector<std::size_t> begins;  // of each whole line of a block, and one past the last
  std::vector<Piece> pieces;
  std::int64_t lines = 0;
  for (bool end = false; !end;) {
    // Leaves room for a full block behind the unfinished line. If 100 bytes were kept, the buffer
    // grows to 4 MiB + 100 and later serves any smaller remainder.
    if (capacity < kept + kBlock) {
      std::unique_ptr<char[]> grown(new char[kept + kBlock]);
      if (kept > 0) std::memcpy(grown.get(), buffer.get(), kept);
      buffer = std::move(grown);
      capacity = kept + kBlock;
    }
    // Made after any growth, as that replaces the memory. It spans the full capacity, but only the
    // part below `whole` is parsed.
    const std::string_view block(buffer.get(), capacity);
    const std::size_t got = std::fread(buffer.get() + kept, 1, kBlock, f.get());
    // At the end or on a failure to read; what was read is judged first, so that a bad line
    // before a failure is what is reported.
    end = got < kBlock;
    // Hashed on a thread of its own while the block is parsed.
    Aside hashing([&hash, at = buffer.get() + kept, got] { hash.Update(at, got); });
    out.info.size += got;
    const std::size_t filled = kept + got;
    // Whole lines: up to the last newline, or all at the end (a last line without its newline
    // still counts).
    std::size_t whole = filled;
    // If the block holds no newline, `whole` falls to 0: nothing is parsed, all bytes are kept,
    // and the next round reads more of the same line.
    if (!end) {
      while (whole > 0 && block[whole - 1] != '\n') --whole;
    }
    begins.clear();
    for (std::size_t at = 0; at < whole;) {
      begins.push_back(at);
      const void* nl = std::memchr(block.data() + at, '\n', whole - at);
      at = nl == nullptr
               ? whole
               : static_cast<std::size_t>(static_cast<const char*>(nl) - block.data()) + 1;
    }
    const std::size_t count = begins.size();
    // The extra entry lets text(k) find the end of the last line as it does for the others.
    begins.push_back(whole);
    auto text = [&](std::size_t k) {
      std::size_t to = begins[k + 1];
      if (to > begins[k] && block[to - 1] == '\n') --to;
      return block.substr(begins[k], to - begins[k]);
    };
    std::size_t first = 0;  // the first pattern line of the block
    // Counted over the whole file, so the header is checked properly even if its lines fall into
    // different blocks; once five lines are past, `first` stays 0.
    for (; first < count && lines + static_cast<std::int64_t>(first) < 5; ++first) {
      const std::int64_t number = lines + static_cast<std::int64_t>(first) + 1;
      if (text(first) != kHeader[number - 1]) {
        hashing.Wait();
        return Error{name, number,
                     "not a velmora results file: the FINAL RESULTS header is missing"};
      }
    }
    const std::size_t patternLines = count - first;
    if (patternLines > 0) {
      // About four runs per worker, so a slow run does not hold up the rest. With 100 lines and 4
      // workers: 16 runs, 7 lines each, giving 15 blocks; the last piece just stays empty.
      const std::size_t runs = std::min<std::size_t>(patternLines, 4 * Workers());
      const std::size_t per = (patternLines + runs - 1) / runs;
      pieces.assign(runs, Piece{});
      ParallelBlocks(patternLines, per, Workers(), [&](std::size_t from, std::size_t to, unsigned) {
        // Blocks start at multiples of `per`, so each has a piece of its own.
        Piece& piece = pieces[from / per];
        for (std::size_t k = from; k < to && !piece.error; ++k) {
          piece.error = ParseResultLine(name, seqs, upperOnly, removedOverlaps, text(first + k),
                                        lines + static_cast<std::int64_t>(first + k) + 1, piece);
        }
      });
      std::size_t patterns = out.patterns.size(), sites = out.sites.size();
      for (const Piece& piece : pieces) {
        patterns += piece.patterns.size();
        sites += piece.sites.size();
      }
      // Grown by half again at least, not to the block's need: each growth copies it all.
      if (patterns > out.patterns.capacity()) {
        // With capacity 1000 and 1001 needed this reserves 1500, so small steps do not each cause
        // a copy.
        out.patterns.reserve(std::max(patterns, out.patterns.capacity() * 3 / 2));
      }
      if (sites > out.sites.capacity()) {
        out.sites.reserve(std::max(sites, out.sites.capacity() * 3 / 2));
      }
      // Going through the pieces in file order makes the error returned the earliest one in the
      // file, whichever thread finished first.
      for (Piece& piece : pieces) {
        if (piece.error) {
          hashing.Wait();
          return piece.error;
        }
        // Taken before the piece's sites are appended: with 500 sites already there, a pattern's
        // firstSite of 3 becomes 503.
        const std::size_t base = out.sites.size();
        for (Pattern& p : piece.patterns) {
          p.firstSite += base;
          out.patterns.push_back(std::move(p));
        }
        out.sites.insert(out.sites.end(), piece.sites.begin(), piece.sites.end());
        for (const std::string& c : piece.classes) {
          if (std::find(out.classes.begin(), out.classes.end(), c) == out.classes.end()) {
            out.classes.push_back(c);
          }
        }
        out.anyMatched = out.anyMatched || piece.anyMatched;
      }
    }
    // The hash thread must be done before the move below overwrites the bytes it reads, and before
    // the next block updates the same hash.
    hashing.Wait();
    lines += static_cast<std::int64_t>(count);
    kept = filled - whole;
    // The two ranges may overlap, hence memmove. At the end of the file nothing is kept.
    std::memmove(buffer.get(), buffer.get() + whole, kept);
  }
  if (std::ferror(f.get())) return SystemError(name);
  out.info.sha256 = hash.HexDigest();
  if (lines < 5) {
    return Error{name, lines + 1,
                 "not a velmora results file: the FINAL RESULTS header is missing"};
  }
  return {};
}

}  // namespace vreport
