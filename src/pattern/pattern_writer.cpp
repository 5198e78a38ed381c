#include "pattern/pattern_writer.h"

#include <charconv>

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
// and number cost the expansion more than the rest of a reported pattern.
void PatternWriter::Write(const Pattern& p) {
  line_.clear();
  AppendNumber(p.support());
  line_.push_back('\t');
  AppendNumber(p.seqCount);
  line_.push_back('\t');
  AppendSymbols(p.symbols());
  if (flags_.printOffsets) {
    for (std::int32_t o : p) {
      line_.push_back(' ');
      AppendNumber(store_.positions[o]);
      line_.push_back(' ');
      AppendNumber(store_.PositionInSequence(o));
      // A pattern with very many occurrences passes on in parts, as the stream would.
      if (line_.size() >= kLinePart) {
        results_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
        line_.clear();
      }
    }
  }
  line_.push_back('\n');
  results_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  for (PatternSink* sink : sinks_) sink->Reported(p);
}

void PatternWriter::AppendSymbols(const velm::CHAR* symbols) {
  if (!flags_.bracketMode) {
    // A character or a dot each: written in place, in room taken once.
    const std::size_t at = line_.size();
    line_.resize(at + static_cast<std::size_t>(velm::CharStrLength(symbols)));
    char* out = line_.data() + at;
    for (const velm::CHAR* s = symbols; *s != velm::kEnd; ++s) {
      if (*s < velm::kFirstClass) *out++ = *s == velm::kDot ? '.' : static_cast<char>(*s);
    }
    line_.resize(static_cast<std::size_t>(out - line_.data()));
    return;
  }
  for (const velm::CHAR* s = symbols; *s != velm::kEnd; ++s) {
    if (*s == velm::kDot) {
      line_.push_back('.');
    } else if (*s < velm::kFirstClass) {
      line_.push_back(static_cast<char>(*s));
    } else {
      line_.push_back('[');
      line_ += brackets_.Text(*s);
      line_.push_back(']');
    }
  }
}

void PatternWriter::AppendNumber(long long value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  line_.append(digits, end);
}

}  // namespace velmora
