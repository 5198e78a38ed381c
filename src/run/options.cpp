#include "run/options.h"

namespace velmora {

std::optional<Failure> ParseOptions(int, const char* const*, RunOptions&) { return {}; }
void WriteUsage(std::ostream&, std::string_view) {}
void WriteOptionsEcho(std::ostream&, const RunOptions&) {}
std::optional<Failure> ValidateOptions(RunOptions&, std::ostream&) { return {}; }

}  // namespace velmora
