#pragma once
// RunOptions: the command line, parsed, echoed and validated. Only this module writes them;
// every phase reads the flags as `const RunFlags&` and gets the numbers as arguments.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/flags.h"
#include "base/messages.h"

namespace velmora {

inline constexpr int kNotSet = -1;
inline constexpr int kMaxPatternLen = 20;
inline constexpr int kMaxTemplateLen = 200;
inline constexpr int kConvolutionRoom = 400;  // 2 x TemplateLen - ConvolutionLen stays below
inline constexpr int kDefaultMinSupport = 10;
inline constexpr int kDefaultMaxBracNum = 5;
inline constexpr int kMaxBracNum = 200;
inline constexpr std::int64_t kArenaUnitsPerMemorySize = 250000;
inline constexpr std::int64_t kDefaultArenaUnits = 3000000;

struct RunOptions {
  int patternLen = kNotSet;      // -l
  int templateLen = kNotSet;     // -w
  int convolutionLen = kNotSet;  // -c
  int minSupport = kNotSet;      // -k
  int maxSupport = kNotSet;      // -q
  int maxBracketNo = kNotSet;    // -n, as given
  int memorySize = kNotSet;      // -m
  std::string inputFile;         // -i
  std::string resultFile;        // -o
  std::string bracketFile;       // -b
  RunFlags flags;
};

/// A message to end the run with, and the detail that fills its "{}".
struct Failure {
  Message message;
  std::string detail;
};

/// The value behind the option letter of `argument` (as in "-l4"): decimal digits only, at
/// most 2147483647.
std::optional<Failure> getNonNegativeInt(std::string_view argument, int& value);

/// Parses argv[1..]; stops at the first error. The caller handles argc == 1 (usage).
std::optional<Failure> ParseOptions(int argc, const char* const* argv, RunOptions& options);

void WriteUsage(std::ostream& os, std::string_view invocationName);

/// The values as given, before defaults.
void WriteOptionsEcho(std::ostream& os, const RunOptions& options);

/// Checks in order, fills in defaults (MinSupport, max_brac_num); in bracket mode first writes
/// the "Running bracket version" line to `os`.
std::optional<Failure> ValidateOptions(RunOptions& options, std::ostream& os);

/// The String arena's size in units: MemorySize x 250000 when -m was given (0 included).
std::int64_t ArenaUnits(const RunOptions& options);

/// MaxSupport for the convolution phase: not set means the largest sample support; a given
/// value (0 included) is never raised.
int ClampMaxSupport(int maxSupport, int largestSampleSupport);

}  // namespace velmora
