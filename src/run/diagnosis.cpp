/*
 * Both calls discard their text, so callers can log unconditionally.
 */
#include "run/diagnosis.h"

namespace velmora {

void DiagnosisLog::Note(std::string_view) {}
void DiagnosisLog::Stamp(std::string_view) {}

}  // namespace velmora
