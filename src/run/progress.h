#pragma once
// TerminalProgress: one line on standard error, rewritten in place, that says which phase
// runs, seeds done of seeds, patterns found and the time since the start:
//   velmora: convolution: seed 1234 of 5000, 87 patterns, 15 s
// It is erased at the end of each phase, and before any byte that std::cout or std::cerr
// writes (they pass through a guard once Activate has run), so the program's own texts come
// out as they always do, on lines of their own.

#include <chrono>
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "pattern/pattern_writer.h"

namespace velmora {

class TerminalProgress : public ProgressMeter, public PatternSink {
 public:
  TerminalProgress();
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  /// True when standard error is a terminal.
  static bool Wanted();
  /// From now on the meter draws, std::cout and std::cerr erase it before they write, and
  /// `writer` counts the patterns it reports.
  void Activate(PatternWriter& writer);
  bool active() const { return active_; }

  /// The phase shown from now on; `elementary`, when given, is a count of patterns found so
  /// far that the writer does not see (the SampleList during the scan).
  void Begin(std::string_view phase, const int* elementary = nullptr);
  /// Erases the line; the phase is over.
  void End();

  void Start(std::size_t seeds) override;
  void Seed() override;
  void Reported(const Pattern&) override { ++reported_; }

  /// Takes the line off the terminal if it is shown.
  void Erase();

 private:
  class Guard : public std::streambuf {
   public:
    Guard(std::streambuf* inner, TerminalProgress& meter) : inner_(inner), meter_(meter) {}
    std::streambuf* inner() const { return inner_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return inner_->pubsync(); }

   private:
    std::streambuf* inner_;
    TerminalProgress& meter_;
  };

  void Draw();

  bool active_ = false;
  bool shown_ = false;
  std::string phase_;
  const int* elementary_ = nullptr;
  std::size_t seeds_ = 0;
  std::size_t done_ = 0;
  std::size_t reported_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
  Guard* outGuard_ = nullptr;
  Guard* errGuard_ = nullptr;
  std::string line_;
};

}  // namespace velmora
