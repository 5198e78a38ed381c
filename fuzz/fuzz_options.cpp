// The command line: the fuzz input split into argv words (on NUL and newline; at most 64
// words of at most 256 bytes), then ParseOptions, WriteOptionsEcho and ValidateOptions into a
// string stream. Each step is checked against a plain reading of the rules written here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "run/options.h"

namespace {

using velmora::Failure;
using velmora::RunOptions;
using velmora::fuzz::Fail;

// Counts the program name too, so at most 63 words come from the input.
constexpr std::size_t kMaxWords = 64;
// A longer word is cut, not refused: further bytes are dropped up to the next separator.
constexpr std::size_t kMaxWordLength = 256;

// What the program prints for a failure.
struct Printed {
  velm::Out out;
  int status;
  std::string text;
  // Stream, status and text must all agree for two failures to be equal.
  bool operator==(const Printed&) const = default;
};

// Compares as finished text: the detail is put into the message before the comparison, so a wrong
// detail is noticed as well as a wrong message.
Printed Fill(const Failure& f) {
  return {f.message.out, f.message.status, velmora::FillIn(f.message.text, f.detail)};
}

Printed Stdout(std::string text) { return {velm::Out::kStdout, 1, std::move(text) + "\n"}; }

// The three letter sets must stay in step with NumberOf, NameOf and FlagOf, whose last branch
// takes whatever letter is left: m, b and r. A letter added here without its own case would
// silently set that last field.
constexpr std::string_view kNumbers = "lwckqnm";
constexpr std::string_view kNames = "iob";
// ExpectedParse ignores text after these letters, so -vx sets the same flag as -v.
constexpr std::string_view kFlags = "vudpgsr";

int* NumberOf(RunOptions& o, char letter) {
  switch (letter) {
    case 'l': return &o.patternLen;
    case 'w': return &o.templateLen;
    case 'c': return &o.convolutionLen;
    case 'k': return &o.minSupport;
    case 'q': return &o.maxSupport;
    case 'n': return &o.maxBracketNo;
    default: return &o.memorySize;
  }
}

std::string* NameOf(RunOptions& o, char letter) {
  return letter == 'i' ? &o.inputFile : letter == 'o' ? &o.resultFile : &o.bracketFile;
}

bool* FlagOf(RunOptions& o, char letter) {
  switch (letter) {
    case 'v': return &o.flags.bySequences;
    case 'u': return &o.flags.uppercaseOnly;
    case 'd': return &o.flags.diagnosis;
    case 'p': return &o.flags.printOffsets;
    case 'g': return &o.flags.combineDebug;
    case 's': return &o.flags.sampleOnly;
    default: return &o.flags.removeOverlapping;
  }
}

// Stops at the first bad word, with the values of earlier words already stored in o; the caller
// compares values just when parsing succeeds. A repeated option overwrites the earlier value.
std::optional<Printed> ExpectedParse(const std::vector<std::string>& words, RunOptions& o) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& a = words[i];
    // An empty word is refused here too, which is what an empty fuzz input leads to.
    if (a.empty() || a[0] != '-') return Stdout("Error: option must be prefixed with '-'");
    if (a.size() == 1) return Stdout("Error: no option provided");
    const char letter = a[1];
    const std::string rest = a.substr(2);
    if (kNumbers.find(letter) != std::string_view::npos) {
      const std::string needs =
          std::string("Error: -") + letter + " must be followed by a non-negative number";
      if (rest.empty()) return Stdout(needs);
      long long v = 0;
      for (char c : rest) {
        if (c < '0' || c > '9') return Stdout(needs);
        // Accumulation stops once v exceeds the int range, so v cannot overflow, but the scan goes
        // on. That way 99999999999x is still reported as not a number, while 2147483648 reaches
        // the conversion error below.
        if (v <= 2147483647LL) v = v * 10 + (c - '0');
      }
      if (v > 2147483647LL) return Stdout("Error: cannot convert " + rest + " to an integer");
      *NumberOf(o, letter) = static_cast<int>(v);
    } else if (kNames.find(letter) != std::string_view::npos) {
      if (rest.empty()) {
        return Stdout(std::string("Error: -") + letter + " must be followed by a filename");
      }
      *NameOf(o, letter) = rest;
      // Naming a bracket file is what turns bracket mode on; no separate option does it.
      if (letter == 'b') o.flags.bracketMode = true;
    } else if (kFlags.find(letter) != std::string_view::npos) {
      *FlagOf(o, letter) = true;
    } else {
      return Stdout("Error: unknown option '" + a + "'");
    }
  }
  return std::nullopt;
}

std::string ExpectedEcho(RunOptions& o) {
  std::string s = "\n\nThe following are the options setting:\n\t";
  // Negative stands for unset, so an explicit 0, as in -k0, is printed as 0.
  auto number = [](int v) { return v < 0 ? std::string("(NOT SET)") : std::to_string(v); };
  auto name = [](const std::string& n) { return n.empty() ? std::string("(NOT SET)") : n; };
  auto flag = [](bool f) { return std::string(f ? "ON" : "(NOT SET)"); };
  const std::string entries[] = {
      "-l : " + number(o.patternLen),
      "-w : " + number(o.templateLen),
      "-i : " + name(o.inputFile),
      "-o : " + name(o.resultFile),
      "-c : " + number(o.convolutionLen),
      "-k : " + number(o.minSupport),
      "-q : " + number(o.maxSupport),
      "-b : " + name(o.bracketFile),
      "-n : " + number(o.maxBracketNo),
      "-m : " + number(o.memorySize),
      "-v : " + flag(o.flags.bySequences),
      "-u : " + flag(o.flags.uppercaseOnly),
      "-d : " + flag(o.flags.diagnosis),
      "-p : " + flag(o.flags.printOffsets),
      "-g : " + flag(o.flags.combineDebug),
      "-s : " + flag(o.flags.sampleOnly),
      "-r : " + flag(o.flags.removeOverlapping),
  };
  bool first = true;
  for (const std::string& e : entries) {
    // The separator goes before each entry but the first, since the heading already ends in a
    // newline and a tab.
    if (!first) s += "\n\t";
    first = false;
    s += e;
  }
  return s + "\n";
}

// The failure, and what validation writes to its stream before it.
std::optional<Printed> ExpectedValidation(RunOptions& o, std::string& written) {
  // The order of the checks decides which message appears when several rules are broken: missing
  // options come before lengths, and lengths before support and brackets.
  if (o.patternLen < 0) return Stdout("Error: -lPatternLen is not specified");
  if (o.templateLen < 0) return Stdout("Error: -wTemplateLen is not specified");
  if (o.inputFile.empty()) return Stdout("Error: -iFastaFile is not specified");
  if (o.resultFile.empty()) return Stdout("Error: -oResultFile is not specified");
  if (o.convolutionLen < 0) return Stdout("Error: -cConvolutionLen is not specified");
  if (o.templateLen > 200) return Stdout("Error: the template length is too long in -wTemplateLen");
  if (o.patternLen > 20) return Stdout("Error: the pattern length is too long in -lPatternLen");
  // With -l4 the largest accepted value is -c3; with -l0 even -c0 is refused, as 0 > -1.
  if (o.convolutionLen > o.patternLen - 1) {
    return Stdout("Error: the convolution length is too long in -cConvolutionLen");
  }
  // The template length is at most 200 by now, so this refuses just -w200 with -c0, where 400 >
  // 399; -w200 with -c1 gives 399 and passes.
  if (2LL * o.templateLen - o.convolutionLen > 399) {
    return Stdout("Error: too long convolutions to be handled");
  }
  // The default is filled in before the range check, so -q5 without -k is refused as 10 > 5. A
  // maximum of 0 or below skips that check.
  if (o.minSupport < 0) o.minSupport = 10;
  if (o.maxSupport > 0 && o.minSupport > o.maxSupport) {
    return Stdout("Error: invalid range -- MinSeqNo > MaxSeqNo");
  }
  // Without a bracket file the -n value is not examined, however large it is.
  if (!o.flags.bracketMode) {
    o.flags.maxBracNum = 0;
    return std::nullopt;
  }
  // The default of 5 goes into n alone; maxBracketNo keeps its negative value, and CheckSame
  // compares both fields.
  const int n = o.maxBracketNo < 0 ? 5 : o.maxBracketNo;
  // Set before the limits are tested, so a refused -n201 or -n0 is still expected to leave this
  // line in the stream.
  written = "Running bracket version with max_brac_num = " + std::to_string(n) + "\n";
  if (n > 200) {
    return Printed{velm::Out::kStderr, 1,
                   "\nThe maximum number of brackets per pattern allowed is 200\n"};
  }
  if (n == 0) {
    return Printed{velm::Out::kStderr, 1, "\nThe maximum number of brackets must be at least 1"};
  }
  o.flags.maxBracNum = n;
  return std::nullopt;
}

// Compares field by field, so a new option has to be added here or a difference in it goes
// unnoticed. The when text names the step that failed.
void CheckSame(const RunOptions& a, const RunOptions& b, const char* when) {
  const velmora::RunFlags& f = a.flags;
  const velmora::RunFlags& g = b.flags;
  if (a.patternLen != b.patternLen || a.templateLen != b.templateLen ||
      a.convolutionLen != b.convolutionLen || a.minSupport != b.minSupport ||
      a.maxSupport != b.maxSupport || a.maxBracketNo != b.maxBracketNo ||
      a.memorySize != b.memorySize || a.inputFile != b.inputFile || a.resultFile != b.resultFile ||
      a.bracketFile != b.bracketFile || f.bySequences != g.bySequences ||
      f.uppercaseOnly != g.uppercaseOnly || f.diagnosis != g.diagnosis ||
      f.printOffsets != g.printOffsets || f.combineDebug != g.combineDebug ||
      f.sampleOnly != g.sampleOnly || f.removeOverlapping != g.removeOverlapping ||
      f.bracketMode != g.bracketMode || f.maxBracNum != g.maxBracNum) {
    Fail(when);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Init();
  std::vector<std::string> words = {"velmora"};
  std::string word;
  // The extra round at i == size closes the last word, and testing it first keeps data[size] from
  // being read. Input ending in a newline therefore yields an empty last word, which parsing
  // refuses.
  for (std::size_t i = 0; i <= size && words.size() < kMaxWords; ++i) {
    if (i == size || data[i] == 0 || data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else if (word.size() < kMaxWordLength) {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  // The pointers refer into words, which must not change from here on; the closing null is not
  // counted in argc.
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  try {
    RunOptions options;
    // Filled by the Expected functions alone and carried through parsing and validation beside
    // options, so the two can be compared after each step.
    RunOptions expected;
    std::optional<Failure> parsed = velmora::ParseOptions(argc, argv.data(), options);
    std::optional<Printed> wantParse = ExpectedParse(words, expected);
    if (parsed.has_value() != wantParse.has_value()) Fail("ParseOptions accepts or refuses");
    if (parsed) {
      if (Fill(*parsed) != *wantParse) Fail("ParseOptions' message");
      return 0;
    }
    CheckSame(options, expected, "ParseOptions' values");

    std::ostringstream echo;
    // The echo has to come before validation, which replaces an unset -k with 10 and would hide
    // its "(NOT SET)".
    velmora::WriteOptionsEcho(echo, options);
    if (echo.str() != ExpectedEcho(expected)) Fail("the options echo");

    std::ostringstream validation;
    std::string wantWritten;
    std::optional<Failure> invalid = velmora::ValidateOptions(options, validation);
    std::optional<Printed> wantInvalid = ExpectedValidation(expected, wantWritten);
    // Checked before the verdict because text may be written whether validation accepts or
    // refuses.
    if (validation.str() != wantWritten) Fail("what validation writes");
    if (invalid.has_value() != wantInvalid.has_value()) Fail("ValidateOptions accepts or refuses");
    if (invalid) {
      if (Fill(*invalid) != *wantInvalid) Fail("ValidateOptions' message");
      return 0;
    }
    CheckSame(options, expected, "the validated values");
    std::int64_t units = velmora::ArenaUnits(options);
    // An unset -m gives 3000000 units, the same as -m12; the 64-bit factor keeps large sizes from
    // overflowing int.
    if (units != (options.memorySize < 0 ? 3000000 : 250000LL * options.memorySize)) {
      Fail("ArenaUnits");
    }
    for (int largest : {0, 1, 7, 1000000}) {
      int clamped = velmora::ClampMaxSupport(options.maxSupport, largest);
      // A negative maximum means no limit and yields largest, while 0 stays 0. With -q5 the
      // results for 0, 1, 7 and 1000000 are 0, 1, 5 and 5.
      int want = options.maxSupport < 0 ? largest : std::min(options.maxSupport, largest);
      if (clamped != want) Fail("ClampMaxSupport");
    }
  } catch (const velmora::fuzz::ExitCalled&) {
    // These steps report errors by returning a Failure, so an exit from within them is itself a
    // fault.
    Fail("parsing or validation ended the process");
  }
  return 0;
}
