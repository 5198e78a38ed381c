// A whole small run through Run(): options from the first bytes, the sequences (and, when
// asked for, the bracket file) from the rest. Bounded so that one input takes milliseconds.
//
// Input layout:
//   [0] PatternLen 1-4      [1] TemplateLen 0-8    [2] ConvolutionLen below PatternLen
//   [3] MinSupport 0-3      [4] flags: v u r s p b, bit 6 unused, m0 instead of m1
//   [5] bracket set (low 3 bits; 7: the text up to the first '#' of the rest), -n 1-3 (next
//       2 bits)
//   [6] residue alphabet: raw bytes, or folded onto 2, 4 or 8 letters
//   rest: one sequence per line, blanks dropped; at most 8 sequences, 16 residues in all
//       (12 in bracket mode).
//
// The bounds keep one input to milliseconds, or a second at worst under the sanitizers. The
// expansion grows steeply with repeats: 64 equal residues take seconds even without
// sanitizers, and so do 32 residues in bracket mode with 5 brackets allowed. A MaxSupport
// below the support of the frequent patterns (-q) leaves them unreported, so nothing prunes
// them and 32 equal residues take minutes: -q is not drawn.
//
// VELMORA_FUZZ_TRACE=1 prints each run's command line, status and results file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/session.h"

namespace {

using velmora::fuzz::ExitCalled;

constexpr std::size_t kMaxSequences = 8;
constexpr std::size_t kMaxResidues = 16;
constexpr std::size_t kMaxBracketResidues = 12;
constexpr std::size_t kMaxBracketText = 64;

constexpr const char* kBracketSets[] = {
    "AC\nGT\n",
    "ACG\nAC\nCGT\n",
    "AB\nBC\nCD\nABCD\n",
    "Ab\naB\nAa\n",
    "IIL\nILV\nVI\n",
    "AG\nCT\nACGT\nAC\nGT\nAGCT\n",  // duplicates under SameClass: ends the run
    "AC\nCA\n",                       // identical classes
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char Fold(std::uint8_t b, int alphabet) {
  switch (alphabet) {
    case 1:
      return static_cast<char>('A' + b % 2);
    case 2:
      return "ACGT"[b % 4];
    case 3:
      return "ACGTacgt"[b % 8];
    default:
      return static_cast<char>(b);
  }
}

struct Files {
  std::string input, results, brackets;
};

const Files& Paths() {
  static const Files files = [] {
    const std::string& dir = velmora::fuzz::ScratchDir();
    return Files{dir + "/in.seq", dir + "/out.txt", dir + "/classes.txt"};
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Init();
  constexpr std::size_t kHeader = 7;
  if (size < kHeader) return 0;
  const int patternLen = 1 + data[0] % 4;
  const int templateLen = data[1] % 9;
  const int convolutionLen = data[2] % patternLen;
  const int minSupport = data[3] % 4;
  const std::uint8_t flags = data[4];
  const int bracketSet = data[5] & 7;
  const int maxBracketNo = 1 + ((data[5] >> 3) & 3) % 3;
  const int alphabet = data[6] % 4;
  const bool bracketMode = (flags & 0x20) != 0;

  std::size_t at = kHeader;
  std::string bracketText;
  if (bracketMode && bracketSet == 7) {
    while (at < size && data[at] != '#' && bracketText.size() < kMaxBracketText) {
      bracketText.push_back(static_cast<char>(data[at++]));
    }
    if (at < size && data[at] == '#') ++at;
  } else if (bracketMode) {
    bracketText = kBracketSets[bracketSet];
  }

  std::string sequences;
  std::size_t records = 0;
  std::size_t residues = 0;
  std::string word;
  auto endRecord = [&] {
    if (!word.empty() && records < kMaxSequences) {
      sequences += "s" + std::to_string(records) + " x " + word + "\n";
      ++records;
    }
    word.clear();
  };
  const std::size_t maxResidues = bracketMode ? kMaxBracketResidues : kMaxResidues;
  for (; at < size && residues < maxResidues && records < kMaxSequences; ++at) {
    if (data[at] == '\n') {
      endRecord();
      continue;
    }
    char c = Fold(data[at], alphabet);
    if (IsBlank(c)) continue;
    word.push_back(c);
    ++residues;
  }
  endRecord();

  const Files& paths = Paths();
  velmora::fuzz::WriteFile(paths.input, sequences);
  if (bracketMode) velmora::fuzz::WriteFile(paths.brackets, bracketText);

  std::vector<std::string> args = {
      "velmora",
      "-l" + std::to_string(patternLen),
      "-w" + std::to_string(templateLen),
      "-i" + paths.input,
      "-o" + paths.results,
      "-c" + std::to_string(convolutionLen),
      "-k" + std::to_string(minSupport),
      (flags & 0x80) != 0 ? "-m0" : "-m1",
  };
  if ((flags & 0x01) != 0) args.push_back("-v");
  if ((flags & 0x02) != 0) args.push_back("-u");
  if ((flags & 0x04) != 0) args.push_back("-r");
  if ((flags & 0x08) != 0) args.push_back("-s");
  if ((flags & 0x10) != 0) args.push_back("-p");
  if (bracketMode) {
    args.push_back("-b" + paths.brackets);
    args.push_back("-n" + std::to_string(maxBracketNo));
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  auto* session = new velmora::Session;
  int status = -1;
  {
    velmora::fuzz::QuietStdout quiet;
    velmora::fuzz::CaptureStderr errors;
    try {
      status = velmora::Run(*session, static_cast<int>(args.size()), argv.data());
    } catch (const ExitCalled& e) {
      status = e.status;
    }
  }
  velmora::fuzz::Teardown(session);
  static const bool trace = std::getenv("VELMORA_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    std::fprintf(stderr, "%sstatus %d\n", line.c_str(), status);
    std::ifstream results(paths.results);
    std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(results), {}).c_str());
  }
  // Only a user's error or an exhausted limit may end a run early; 2 and 3 are broken
  // invariants.
  if (status != 0 && status != 1) velmora::fuzz::Fail("a run ended with a status other than 0 or 1");
  return 0;
}
