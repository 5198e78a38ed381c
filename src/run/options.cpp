/*
 * Turns the command line into RunOptions by way of one table that maps each letter to the member
 * it fills, which both the parser and the echo use. The order of calls matters: ParseOptions()
 * stores values as given, WriteOptionsEcho() shows them, and only then does ValidateOptions()
 * check them and put in defaults. Errors come back as a Failure for the caller to report, and the
 * first one found ends the work. The last two functions derive sizes and limits for later phases.
 */
#include "run/options.h"

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

// One row per option, in the order of the echo. Exactly one of the three targets is set.
struct OptionEntry {
  char letter;
  int RunOptions::*number;
  std::string RunOptions::*name;
  bool RunFlags::*flag;  // for a file name: the flag it also sets
};

// The parser and the echo test number, then name, then flag, so -b, which has both a name and a
// flag, is read as a file name.
constexpr OptionEntry kOptionTable[] = {
    {'l', &RunOptions::patternLen, nullptr, nullptr},
    {'w', &RunOptions::templateLen, nullptr, nullptr},
    {'i', nullptr, &RunOptions::inputFile, nullptr},
    {'o', nullptr, &RunOptions::resultFile, nullptr},
    {'c', &RunOptions::convolutionLen, nullptr, nullptr},
    {'k', &RunOptions::minSupport, nullptr, nullptr},
    {'q', &RunOptions::maxSupport, nullptr, nullptr},
    {'b', nullptr, &RunOptions::bracketFile, &RunFlags::bracketMode},
    {'n', &RunOptions::maxBracketNo, nullptr, nullptr},
    {'m', &RunOptions::memorySize, nullptr, nullptr},
    {'v', nullptr, nullptr, &RunFlags::bySequences},
    {'u', nullptr, nullptr, &RunFlags::uppercaseOnly},
    {'d', nullptr, nullptr, &RunFlags::diagnosis},
    {'p', nullptr, nullptr, &RunFlags::printOffsets},
    {'g', nullptr, nullptr, &RunFlags::combineDebug},
    {'s', nullptr, nullptr, &RunFlags::sampleOnly},
    {'r', nullptr, nullptr, &RunFlags::removeOverlapping},
};

constexpr std::string_view kNotSetText = "(NOT SET)";

const OptionEntry* FindOption(char letter) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

// Needs at least two characters, which ParseOptions() has checked. The name must be joined to the
// letter: -i alone fails, even when a name follows as the next argument.
std::optional<Failure> FileNameOption(std::string_view argument, std::string& name) {
  if (argument.size() <= 2) return Failure{kNeedsFileName, std::string(1, argument[1])};
  name.assign(argument.substr(2));
  return {};
}

Failure Fail(const Message& message) { return Failure{message, {}}; }

}  // namespace

// Leaves value untouched on failure. A sign counts as a non-digit, so -k-5 is refused and no
// parsed number can equal kNotSet.
std::optional<Failure> getNonNegativeInt(std::string_view argument, int& value) {
  const std::string letter(1, argument.size() > 1 ? argument[1] : '?');
  if (argument.size() <= 2) return Failure{kNeedsNumber, letter};
  std::string_view digits = argument.substr(2);
  std::int64_t v = 0;
  bool tooLarge = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return Failure{kNeedsNumber, letter};
    // Leading zeros keep v at 0, so any number of them is fine.
    if (!tooLarge) v = v * 10 + (c - '0');
    // v stops growing here, so it stays far inside 64 bits however long the input, while the loop
    // goes on to look for non-digits. For 2147483648 the last digit sets the flag; for 2147483648x
    // the x still gives kNeedsNumber.
    if (v > std::numeric_limits<std::int32_t>::max()) tooLarge = true;
  }
  if (tooLarge) return Failure{kCannotConvert, std::string(digits)};
  value = static_cast<int>(v);
  return {};
}

// Values stored before a failing argument stay in options. A repeated option overwrites the
// earlier value, so -k5 -k8 leaves 8.
std::optional<Failure> ParseOptions(int argc, const char* const* argv, RunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.empty() || argument[0] != '-') return Fail(kNotPrefixed);
    if (argument.size() == 1) return Fail(kNoOptionLetter);
    const OptionEntry* entry = FindOption(argument[1]);
    if (entry == nullptr) return Failure{kUnknownOption, std::string(argument)};
    if (entry->number != nullptr) {
      if (auto failure = getNonNegativeInt(argument, options.*entry->number)) return failure;
    } else if (entry->name != nullptr) {
      if (auto failure = FileNameOption(argument, options.*entry->name)) return failure;
      if (entry->flag != nullptr) options.flags.*entry->flag = true;
    } else {
      // Whatever follows a flag's letter is ignored: -verbose is -v.
      options.flags.*entry->flag = true;
    }
  }
  return {};
}

// Written by hand rather than from kOptionTable: a new option needs its row there and its text
// here.
void WriteUsage(std::ostream& os, std::string_view invocationName) {
  os << "\nCommand Format:\n\t" << invocationName
     << " -lPatternLen -wTemplateLen -iFastaFile -oResultFile -cConvolutionLen\n\t"
        "[-kMinSeqNo] [-qMaxSeqNo] [-bBracketFile] [-nMaxBracketNo] [-mMemorySize]\n\t"
        "[-v] [-u] [-d] [-p] [-g] [-s] [-r]\nWhere\n\t"
        "-lPatternLen     : PatternLen is the number of non-dot characters in the pattern\n\t"
        "-wTemplateLen    : TemplateLen is the maximum extent of an elementary pattern\n\t"
        "-iInputFile      : InputFile is the filename of the input file in Velmora-compatible "
        "format (use tidyseq)\n\t"
        "-oResultFile     : ResultFile is the filename of the output file\n\t"
        "-cConvolutionLen : ConvolutionLen is the number of overlapping in the convolved "
        "pattern\n\t"
        "-kMinSupport     : MinSupport is the minimum allowed support for a pattern\n\t"
        "-qMaxSupport     : MaxSupport is the maximum allowed support for a pattern\n\t"
        "-bBracketFile    : BracketFile is the filename of the file that contains the symbol "
        "equivalences\n\t"
        "-nMaxBracketNo   : MaxBracketNo is the number of maximum brackets allowed in a "
        "pattern\n\t"
        "-mMemorySize     : MemorySize is the memory size\n\t"
        "-v               : if given, then -kMinSupport is the minimum number of sequences in "
        "which a pattern should appear. Otherwise, -kMinSupport is the minimum number of "
        "appearances a pattern appears in the input\n\t"
        "-u               : consider only the uppercase characters during pattern discovery\n\t"
        "-d               : turn on the diagnosis flag\n\t"
        "-p               : output the list of positions (offset list) for each discoved "
        "pattern\n\t"
        "-g               : turn on debug for combine\n\t"
        "-s               : do scanning and output the sample list only (elementary "
        "patterns)\n\t"
        "-r               : remove overlapping\n";
}

void WriteOptionsEcho(std::ostream& os, const RunOptions& options) {
  os << "\n\nThe following are the options setting:\n\t";
  bool first = true;
  for (const OptionEntry& entry : kOptionTable) {
    if (!first) os << "\n\t";
    first = false;
    os << '-' << entry.letter << " : ";
    if (entry.number != nullptr) {
      int value = options.*entry.number;
      // Only kNotSet is negative here, since the parser refuses signs; a given 0 is shown as 0.
      if (value < 0) {
        os << kNotSetText;
      } else {
        os << value;
      }
    } else if (entry.name != nullptr) {
      const std::string& name = options.*entry.name;
      if (name.empty()) {
        os << kNotSetText;
      } else {
        os << name;
      }
    } else {
      os << (options.flags.*entry.flag ? std::string_view("ON") : kNotSetText);
    }
  }
  os << '\n' << std::flush;
}

// The order decides which message a run with several mistakes ends with. The limits come after the
// tests for kNotSet, so they compare only values that were given.
std::optional<Failure> ValidateOptions(RunOptions& options, std::ostream& os) {
  if (options.patternLen == kNotSet) return Fail(kNoPatternLen);
  if (options.templateLen == kNotSet) return Fail(kNoTemplateLen);
  if (options.inputFile.empty()) return Fail(kNoInputFile);
  if (options.resultFile.empty()) return Fail(kNoResultFile);
  if (options.convolutionLen == kNotSet) return Fail(kNoConvolutionLen);
  if (options.templateLen > kMaxTemplateLen) return Fail(kTemplateTooLong);
  if (options.patternLen > kMaxPatternLen) return Fail(kPatternTooLong);
  // With -l4, -c may be at most 3. With -l0 every -c fails, as the limit is then -1.
  if (options.convolutionLen > options.patternLen - 1) return Fail(kConvolutionTooLong);
  // TemplateLen is at most 200 by now, so only -w200 with -c0 fails: 400 - 0 reaches 400, while
  // -c1 gives 399.
  if (2 * options.templateLen - options.convolutionLen >= kConvolutionRoom) {
    return Fail(kConvolutionsTooLong);
  }
  if (options.minSupport == kNotSet) options.minSupport = kDefaultMinSupport;
  // The default is already in place, so -q5 without -k fails, 10 being more than 5. -q0 skips this
  // test.
  if (options.maxSupport > 0 && options.minSupport > options.maxSupport) {
    return Fail(kInvalidSupportRange);
  }
  RunFlags& flags = options.flags;
  // Without -b, a given -n has no effect.
  if (!flags.bracketMode) {
    flags.maxBracNum = 0;
    return {};
  }
  int maxBracNum = options.maxBracketNo == kNotSet ? kDefaultMaxBracNum : options.maxBracketNo;
  // Comes before the two limit checks, so the line appears even when they end the run.
  os << kBracketVersion << maxBracNum << '\n' << std::flush;
  if (maxBracNum > kMaxBracNum) {
    return Failure{kTooManyBracketsPerPattern, std::to_string(kMaxBracNum)};
  }
  if (maxBracNum == 0) return Fail(kNoBracketsAllowed);
  flags.maxBracNum = maxBracNum;
  return {};
}

// The product is taken in 64 bits: from -m8590 on it no longer fits a 32-bit int. -m4 gives
// 1000000 units.
std::int64_t ArenaUnits(const RunOptions& options) {
  if (options.memorySize == kNotSet) return kDefaultArenaUnits;
  return std::int64_t{options.memorySize} * kArenaUnitsPerMemorySize;
}

// -q50 with a largest support of 30 gives 30, and -q20 gives 20. It needs the scan's result, so it
// cannot be part of ValidateOptions().
int ClampMaxSupport(int maxSupport, int largestSampleSupport) {
  if (maxSupport == kNotSet) return largestSampleSupport;
  return std::min(maxSupport, largestSampleSupport);
}

}  // namespace velmora
