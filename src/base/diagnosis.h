#pragma once
// The diagnosis file (-d): notes flushed at once for the follower, stamps followed by "date",
// and the stream the -g traces go to. Without -d every call does nothing and trace() is null.

#include <ostream>
#include <string_view>

namespace velmora {

class DiagnosisLog {
 public:
  void Attach(std::ostream* stream) { stream_ = stream; }
  bool on() const { return stream_ != nullptr; }

  /// Writes and flushes.
  void Note(std::string_view text);
  /// A note, then the shell command "date" on the console.
  void Stamp(std::string_view text);
  /// Where the -g traces go; null without -d.
  std::ostream* trace() const { return stream_; }

 private:
  std::ostream* stream_ = nullptr;
};

}  // namespace velmora
