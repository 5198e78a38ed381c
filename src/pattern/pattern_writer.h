#pragma once
// PatternWriter: the one writer of the results file's contents and the one place that knows
// its format (the header box; support TAB seqCount TAB pattern, with -p the sequence and
// position of every occurrence). The scan (-s) and the expansion hand it every pattern they
// report. Run files (src/run/) open, flush on exit and close the stream; the writer only
// writes to it. Later consumers of reported patterns attach as PatternSinks.

#include <cstddef>
#include <ostream>
#include <vector>

#include "pattern/records.h"
#include "pattern/results_stream.h"

namespace velmora {

struct BracketTable;
struct RunFlags;
struct SequenceStore;

/// Something else that wants every reported pattern, after its line is written.
class PatternSink {
 public:
  virtual ~PatternSink() = default;
  virtual void Reported(const Pattern& p) = 0;
};

class PatternWriter {
 public:
  PatternWriter(std::ostream& results, const RunFlags& flags, const BracketTable& brackets,
                const SequenceStore& store)
      : results_(results),
        file_(dynamic_cast<ResultsBuf*>(results.rdbuf())),
        flags_(flags),
        brackets_(brackets),
        store_(store) {}
  PatternWriter(const PatternWriter&) = delete;
  PatternWriter& operator=(const PatternWriter&) = delete;

  void WriteHeader();
  /// The pattern's line; not flushed.
  void Write(const Pattern& p);
  /// The lines written so far go to the file (through its writer thread, if one runs).
  void Flush() {
    if (file_ == nullptr) {
      results_.flush();
    } else if (!file_->Hand()) {
      results_.setstate(std::ios::badbit);
    }
  }
  /// The sink sees every pattern written from now on; it must outlive the writer's use.
  void Attach(PatternSink& sink) { sinks_.push_back(&sink); }

 private:
  std::ostream& results_;
  ResultsBuf* file_;  // the results file's buffer, when it is one
  const RunFlags& flags_;
  const BracketTable& brackets_;
  const SequenceStore& store_;
  std::vector<PatternSink*> sinks_;
  // The line being put together, in the first used_ chars; its room only grows.
  std::vector<char> line_;
  std::size_t used_ = 0;

  // Room for `n` chars after the line's.
  char* Room(std::size_t n) {
    if (line_.size() < used_ + n) Grow(n);
    return line_.data() + used_;
  }
  void Grow(std::size_t n);
  void AppendChar(char c) {
    *Room(1) = c;
    ++used_;
  }
  void AppendText(const char* text, std::size_t n);
  // Hands the line (or the part of it so far) to the stream.
  void Put();
  // Dots as ".", characters as themselves, classes as "[" text "]" in bracket mode.
  void AppendSymbols(const velm::CHAR* symbols);
  void AppendNumber(long long value);
};

}  // namespace velmora
