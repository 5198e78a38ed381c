/*
 * Keeps one status line on stderr and takes it away whenever other text is about to appear.
 * Activate() puts a Guard in front of the buffers of std::cout and std::cerr; each Guard erases
 * the line before it passes text on, and the next Seed() draws it again. Begin() and End() bracket
 * a phase, and Start() gives the seed count after Begin() has reset it. Until Activate() is
 * called, nothing is drawn.
 */
#include "run/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

namespace velmora {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr std::string_view kEraseLine = "\r\033[K";

// Goes straight to the descriptor, since text sent through std::cerr would pass the Guard and
// erase the line being drawn.
void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;  // a terminal that fails us loses the line, not the run
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t TerminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col;
  return 80;
}

}  // namespace

TerminalProgress::TerminalProgress() : start_(std::chrono::steady_clock::now()) {}

// The streams outlive this object, so they get their own buffers back before the Guards are
// deleted.
TerminalProgress::~TerminalProgress() {
  if (!active_) return;
  Erase();
  std::cout.rdbuf(outGuard_->inner());
  std::cerr.rdbuf(errGuard_->inner());
  delete outGuard_;
  delete errGuard_;
}

bool TerminalProgress::Wanted() { return ::isatty(STDERR_FILENO) == 1; }

void TerminalProgress::Activate(PatternWriter& writer) {
  if (active_) return;
  active_ = true;
  start_ = std::chrono::steady_clock::now();
  outGuard_ = new Guard(std::cout.rdbuf(), *this);
  errGuard_ = new Guard(std::cerr.rdbuf(), *this);
  std::cout.rdbuf(outGuard_);
  std::cerr.rdbuf(errGuard_);
  writer.Attach(*this);
}

// The count behind elementary is read afresh at each draw, so it must stay valid until End() or
// the next Begin().
void TerminalProgress::Begin(std::string_view phase, const int* elementary) {
  if (!active_) return;
  phase_ = phase;
  elementary_ = elementary;
  seeds_ = done_ = 0;
  Draw();
}

void TerminalProgress::End() {
  if (!active_) return;
  Erase();
  phase_.clear();
  elementary_ = nullptr;
}

void TerminalProgress::Start(std::size_t seeds) {
  seeds_ = seeds;
  done_ = 0;
}

// "seed D of T" names the seed being worked on; the first is always shown.
void TerminalProgress::Seed() {
  ++done_;
  if (!active_) return;
  if (!shown_ || done_ == 1 || std::chrono::steady_clock::now() - drawn_ >= kRedrawEvery) Draw();
}

// Once the line is gone, further calls return at once, so a run of writes sends the erase sequence
// only once.
void TerminalProgress::Erase() {
  if (!shown_) return;
  shown_ = false;
  WriteAll(kEraseLine);
}

void TerminalProgress::Draw() {
  if (phase_.empty()) return;
  drawn_ = std::chrono::steady_clock::now();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(drawn_ - start_).count();
  std::size_t found =
      reported_ + (elementary_ != nullptr ? static_cast<std::size_t>(*elementary_) : 0);
  line_ = kEraseLine;
  line_ += "velmora: ";
  line_ += phase_;
  if (seeds_ > 0) {
    line_ += ": seed " + std::to_string(done_) + " of " + std::to_string(seeds_);
  }
  line_ += ", " + std::to_string(found) + (found == 1 ? " pattern, " : " patterns, ");
  line_ += std::to_string(seconds) + " s";
  // A line longer than the terminal would wrap, and "\r" would take back its last row only.
  std::size_t width = TerminalWidth() - 1 + kEraseLine.size();
  // The four bytes of kEraseLine take no column: at 80 columns the cut is at 83 bytes, 79 of them
  // visible.
  if (line_.size() > width) line_.resize(width);
  WriteAll(line_);
  shown_ = true;
}

TerminalProgress::Guard::int_type TerminalProgress::Guard::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  meter_.Erase();
  return inner_->sputc(traits_type::to_char_type(c));
}

std::streamsize TerminalProgress::Guard::xsputn(const char* s, std::streamsize n) {
  meter_.Erase();
  return inner_->sputn(s, n);
}

}  // namespace velmora
