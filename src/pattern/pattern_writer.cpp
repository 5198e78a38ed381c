#include "pattern/pattern_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/flags.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"

namespace velmora {
namespace {

constexpr std::size_t kLinePart = 1 << 16;

}  // namespace

void PatternWriter::WriteHeader() {
  results_ << "##########################################################\n"
              "#                                                        #\n"
              "#                       FINAL RESULTS                    #\n"
              "#                                                        #\n"
              "##########################################################\n";
}

// The line is put together here and handed to the stream whole: a stream call per character
// and number cost the expansion more than the rest of a reported pattern. It is written in
// room asked for ahead, a number or a run of symbols at a time, as appends to a string cost
// as much again.
void PatternWriter::Write(const Pattern& p) {
  used_ = 0;
  AppendNumber(p.support());
  AppendChar('\t');
  AppendNumber(p.seqCount);
  AppendChar('\t');
  AppendSymbols(p.symbols());
  if (flags_.printOffsets) {
    for (std::int32_t o : p) {
      AppendChar(' ');
      AppendNumber(store_.positions[o]);
      AppendChar(' ');
      AppendNumber(store_.PositionInSequence(o));
      // A pattern with very many occurrences passes on in parts, as the stream would.
      if (used_ >= kLinePart) Put();
    }
  }
  AppendChar('\n');
  Put();
  for (PatternSink* sink : sinks_) sink->Reported(p);
}

void PatternWriter::Put() {
  const auto size = static_cast<std::streamsize>(used_);
  used_ = 0;
  if (file_ == nullptr) {
    results_.write(line_.data(), size);
    return;
  }
  // Straight to the file's buffer, as the stream's write would put it, without a sentry
  // per line; a stream that has failed takes nothing more.
  if (!results_.good()) return;
  if (file_->sputn(line_.data(), size) != size) results_.setstate(std::ios::badbit);
}

void PatternWriter::Grow(std::size_t n) { line_.resize(std::max(2 * line_.size(), used_ + n)); }

void PatternWriter::AppendText(const char* text, std::size_t n) {
  std::memcpy(Room(n), text, n);
  used_ += n;
}

void PatternWriter::AppendSymbols(const velm::CHAR* symbols) {
  const auto length = static_cast<std::size_t>(velm::CharStrLength(symbols));
  if (!flags_.bracketMode) {
    // A character or a dot each, in a loop without a branch. Classes, which a run without
    // brackets never makes, are left out after, where there are any.
    char* const out = Room(length);
    bool classes = false;
    for (std::size_t i = 0; i < length; ++i) {
      const velm::CHAR c = symbols[i];
      classes |= c >= velm::kFirstClass;
      out[i] = c == velm::kDot ? '.' : static_cast<char>(c);
    }
    if (!classes) {
      used_ += length;
      return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (symbols[i] < velm::kFirstClass) out[kept++] = out[i];
    }
    used_ += kept;
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const velm::CHAR c = symbols[i];
    if (c == velm::kDot) {
      AppendChar('.');
    } else if (c < velm::kFirstClass) {
      AppendChar(static_cast<char>(c));
    } else {
      const std::string& text = brackets_.Text(c);
      AppendChar('[');
      AppendText(text.data(), text.size());
      AppendChar(']');
    }
  }
}

void PatternWriter::AppendNumber(long long value) {
  constexpr std::size_t kDigits = 24;
  char* const at = Room(kDigits);
  used_ += static_cast<std::size_t>(std::to_chars(at, at + kDigits, value).ptr - at);
}

}  // namespace velmora
