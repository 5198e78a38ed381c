#include "input/sequence_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/diagnosis.h"
#include "base/limits.h"
#include "base/messages.h"
#include "base/threads.h"
#include "velm/die.h"

namespace velmora {
namespace {

constexpr Message kTooManySequences{velm::Out::kStderr, 1,
                                    "\nGenerateSampleList(): Too many sequences!!\n"};
constexpr Message kTooMuchInput{
    velm::Out::kStderr, 1,
    "\nGenerateSampleList(): the input holds more than 2147483647 characters\n"};
constexpr Message kReadError{velm::Out::kStderr, 1,
                             "\nGenerateSampleList(): cannot read the sequences file {}\n"};
constexpr Message kNotRereadable{
    velm::Out::kStderr, 1,
    "\nGenerateSampleList(): the sequences file {} cannot be read twice (is it a pipe?)\n"};
constexpr Message kChangedInput{
    velm::Out::kStderr, 1, "\nGenerateSampleList(): the sequences file {} changed while read\n"};

// Words of a FILE, through a block buffer; a read error is never taken for the end.
class WordReader {
 public:
  WordReader(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

  /// Skips one word; false at the end of the file.
  bool Skip() {
    return Read([](const char*, std::size_t) {});
  }

  /// Calls sink(bytes, n) for each run of the next word; false at the end of the file. Every
  /// word counts towards the input's character limit, so an endless word ends the run too.
  template <typename Sink>
  bool Read(Sink&& sink) {
    if (!SkipBlanks()) return false;
    while (true) {
      std::size_t from = at_;
      at_ = WordEnd(at_);
      if (at_ > from) {
        wordBytes_ += static_cast<std::int64_t>(at_ - from);
        if (wordBytes_ > std::numeric_limits<std::int32_t>::max()) Fatal(kTooMuchInput);
        sink(buf_ + from, at_ - from);
      }
      if (at_ < end_ || !Fill()) return true;
    }
  }

 private:
  static constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  // The first blank at or after `at` in the buffer, or its end. Every blank lies below '!':
  // eight bytes are passed at once while none of them does, and a table tells the rest. Plain
  // loops: an unoptimised build must also get through an input at the character limit in
  // seconds.
  std::size_t WordEnd(std::size_t at) const {
    static constexpr auto kInWord = [] {
      std::array<bool, 256> inWord{};
      for (int c = 0; c < 256; ++c) inWord[c] = !IsBlank(static_cast<char>(c));
      return inWord;
    }();
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_) + at;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(buf_) + end_;
    const bool* inWord = kInWord.data();
    for (;;) {
      while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        // Set where some byte is below '!'.
        if (((x - kOnes * '!') & ~x & (kOnes * 0x80)) != 0) break;
        p += 8;
      }
      const unsigned char* stop = std::min(end, p + 8);
      while (p != stop && inWord[*p]) ++p;
      if (p != stop || p == end) break;
    }
    return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(buf_));
  }

  bool SkipBlanks() {
    while (true) {
      while (at_ < end_) {
        if (!IsBlank(buf_[at_])) return true;
        ++at_;
      }
      if (!Fill()) return false;
    }
  }

  bool Fill() {
    at_ = 0;
    end_ = std::fread(buf_, 1, sizeof buf_, file_);
    if (end_ == 0 && std::ferror(file_)) {
      std::string detail = name_ + ": " + std::strerror(errno);
      Fatal(kReadError, detail);
    }
    return end_ > 0;
  }

  std::FILE* file_;
  const std::string& name_;
  char buf_[1 << 16];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::int64_t wordBytes_ = 0;  // every word so far, identifiers and lengths included
};

// Fills the sequence ends, and the store's blocks where the sequences allow them.
void IndexBlocks(SequenceStore& store) {
  // Shorter blocks would make a table too large to stay in the caches.
  constexpr int kLeastBlockLog = 6;
  store.seqEnd.clear();
  for (std::int32_t s = 0; s < store.numSequences; ++s) {
    store.seqEnd.push_back(store.SequenceEnd(s));
  }
  store.blockLog = -1;
  store.blockFirst.clear();
  if (store.numSequences == 0) return;
  const std::int32_t shortest = *std::min_element(store.seqLen.begin(), store.seqLen.end());
  if (shortest < (std::int32_t{1} << kLeastBlockLog)) return;
  store.blockLog = std::bit_width(static_cast<std::uint32_t>(shortest)) - 1;
  const std::size_t block = std::size_t{1} << store.blockLog;
  for (std::size_t cell = 0; cell < store.positions.size(); cell += block) {
    store.blockFirst.push_back(store.positions[cell]);
  }
}

}  // namespace

// velmora's own records may have identifiers that begin with '>' (the bundled example's do): a
// first record "ID LENGTH SEQUENCE" whose LENGTH is its sequence's length is not FASTA.
char FastaOrFastqMark(std::FILE* input) {
  if (std::fseek(input, 0, SEEK_SET) != 0) return 0;
  constexpr long kLookAt = 1 << 20;  // bytes; an endless first word is not looked at further
  long budget = kLookAt;
  auto blank = [](int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  auto next = [&]() { return --budget < 0 ? EOF : std::getc(input); };
  // The length in bytes of the next word, or -1 at the end; `first` gets its first byte.
  auto word = [&](int& first) -> long {
    int c = next();
    while (c != EOF && blank(c)) c = next();
    first = c;
    if (c == EOF) return -1;
    long n = 0;
    for (; c != EOF && !blank(c); c = next()) ++n;
    return n;
  };
  int first = EOF;
  char mark = 0;
  if (word(first) > 0 && (first == '>' || first == '@')) {
    mark = static_cast<char>(first);
    // The second word must be a number, the third word's length.
    long digits = 0;
    long length = 0;
    int c = next();
    while (c != EOF && blank(c)) c = next();
    for (; c != EOF && !blank(c); c = next()) {
      if (c < '0' || c > '9' || ++digits > 10) {
        length = -1;
        break;
      }
      length = length * 10 + (c - '0');
    }
    if (length >= 0 && digits > 0) {
      int seqFirst = EOF;
      long n = word(seqFirst);
      if (n == length || budget < 0) mark = 0;
    }
  }
  std::fseek(input, 0, SEEK_SET);
  std::clearerr(input);
  return mark;
}

void LoadSequences(std::FILE* input, const std::string& inputName, DiagnosisLog& diagnosis,
                   SequenceStore& store) {
  velm::OutOfMemoryPlace place("GenerateSampleList()");
  // The file is read twice; a pipe cannot be.
  auto rewind = [&]() {
    if (std::fseek(input, 0, SEEK_SET) != 0) Fatal(kNotRereadable, inputName);
    std::clearerr(input);
  };
  diagnosis.Note("Reading sequences file for space requirements.\n");
  rewind();
  std::int64_t records = 0;
  std::int64_t characters = 0;
  {
    WordReader words(input, inputName);
    std::int64_t length = 0;
    auto count = [&length](const char*, std::size_t n) { length += static_cast<std::int64_t>(n); };
    while (words.Skip() && words.Skip()) {
      length = 0;
      if (!words.Read(count)) break;
      if (++records > kMaxSequences) Fatal(kTooManySequences);
      // Within the limit: the reader counts these characters too.
      characters += length;
    }
  }

  const auto n = static_cast<std::size_t>(records);
  store.seqTexts.assign(static_cast<std::size_t>(characters) + n, '\0');
  store.positions.resize(static_cast<std::size_t>(characters));
  store.seqText.assign(n, nullptr);
  store.seqLen.assign(n, 0);
  store.seqFirst.assign(n, nullptr);
  store.seqStartIndex.assign(n, 0);

  diagnosis.Note("Reading sequences file for info gathering.\n");
  rewind();
  WordReader words(input, inputName);
  std::size_t textAt = 0;
  std::int32_t cell = 0;
  char* texts = store.seqTexts.data();
  std::int32_t* positions = store.positions.data();
  auto take = [&](const char* bytes, std::size_t len) {
    if (static_cast<std::int64_t>(cell) + static_cast<std::int64_t>(len) > characters) {
      Fatal(kChangedInput, inputName);
    }
    std::memcpy(texts + textAt, bytes, len);
    textAt += len;
    cell += static_cast<std::int32_t>(len);
  };
  while (store.numSequences < records && words.Skip() && words.Skip()) {
    const std::int32_t seq = store.numSequences;
    store.seqText[seq] = texts + textAt;
    store.seqStartIndex[seq] = cell;
    store.seqFirst[seq] = positions + cell;
    if (!words.Read(take)) break;
    store.seqLen[seq] = cell - store.seqStartIndex[seq];
    ++textAt;  // the 0 byte behind the sequence
    ++store.numSequences;
  }
  if (store.numSequences != records || cell != characters) Fatal(kChangedInput, inputName);
  // The position table is filled on threads, in runs of cells.
  const std::int32_t* starts = store.seqStartIndex.data();
  ParallelFor(
      static_cast<std::size_t>(characters), ThreadCount(), std::size_t{1} << 16,
      [&](std::size_t begin, std::size_t end) {
        auto s = static_cast<std::int32_t>(
            std::upper_bound(starts, starts + n, static_cast<std::int32_t>(begin)) - starts - 1);
        for (std::size_t i = begin; i < end; ++s) {
          const auto stop = std::min(end, static_cast<std::size_t>(store.SequenceEnd(s)));
          std::fill(positions + i, positions + stop, s);
          i = stop;
        }
      });
  IndexBlocks(store);
}

}  // namespace velmora
