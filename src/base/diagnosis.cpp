#include "base/diagnosis.h"

#include <cstdlib>
#include <iostream>

namespace velmora {

void DiagnosisLog::Note(std::string_view text) {
  if (stream_ == nullptr) return;
  // The follower shows only what has reached the file.
  *stream_ << text << std::flush;
}

void DiagnosisLog::Stamp(std::string_view text) {
  if (stream_ == nullptr) return;
  Note(text);
  // "date" writes to the same console; what the program wrote must come first.
  std::cout.flush();
  [[maybe_unused]] int ignored = std::system("date");
}

}  // namespace velmora
