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
// The work of a full run grows with the number of patterns it may meet, steeply with repeats,
// a low MinSupport and classes: 12 residues with -k0 and four classes took seconds. So the
// residues are also cut, from the end, until PatternBound (an over-count of the patterns a run
// can meet, computed from the input alone) is within kMaxPatternBound: the work of one input
// is bounded by its bytes, not by a clock, and stays deterministic. A MaxSupport below the
// support of the frequent patterns (-q) leaves them unreported, so nothing prunes them and 32
// equal residues take minutes: -q is not drawn.
//
// A setup that is a valid run (a bracket file that keeps the rules, which two of the sets break
// on purpose, and -m1) must end with status 0, and its results must hold: every line's
// occurrences are real (with -p), its counts agree with them, its support is within the
// bounds, and with -s it has exactly PatternLen fixed symbols within the window.
//
// VELMORA_FUZZ_TRACE=1 prints each run's command line, status, pattern bound and results file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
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
    "AC\nCA\n",                      // identical classes
};

// Calibrated on the fuzz build: inputs at this bound take well under a second.
constexpr double kMaxPatternBound = 20000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char Fold(std::uint8_t b, int alphabet) {
  switch (alphabet) {
    case 1: return static_cast<char>('A' + b % 2);
    case 2: return "ACGT"[b % 4];
    case 3: return "ACGTacgt"[b % 8];
    default: return static_cast<char>(b);
  }
}

// The classes of a bracket text (its non-empty lines without blanks and tabs), and whether the
// text keeps the rules: no empty or one-character line, no class equal to an earlier one, and
// no NUL byte, which the reading may treat either way.
bool ReadClasses(const std::string& text, std::vector<std::string>& classes) {
  bool valid = text.find('\0') == std::string::npos;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string compact;
    for (char c : line) {
      if (c != ' ' && c != '\t') compact.push_back(c);
    }
    valid = valid && compact.size() >= 2;
    // Identical: as long as an earlier class, and each character one of its members.
    for (const std::string& earlier : classes) {
      valid = valid && !(earlier.size() == compact.size() &&
                         std::all_of(compact.begin(), compact.end(),
                                     [&](char c) { return earlier.find(c) != std::string::npos; }));
    }
    if (!compact.empty()) classes.push_back(compact);
  }
  return valid && classes.size() <= 200;
}

bool TakesPart(char c, bool upperOnly) {
  return c != '\0' && (!upperOnly || (c >= 'A' && c <= 'Z'));
}

// An over-count of the patterns a full run can meet. Each occurs, so it is one choice of fixed
// positions (each within a window of the one before) and of a symbol for each (the character
// or a class of it, at most maxBrackets classes) starting at some residue; one that needs k
// occurrences is counted k times.
double PatternBound(const std::vector<std::string>& words, const std::vector<std::string>& classes,
                    int templateLen, int maxBrackets, int minSupport, bool upperOnly) {
  int classesOf[256] = {};
  for (const std::string& c : classes) {
    for (char x : c) ++classesOf[static_cast<unsigned char>(x)];
  }
  const int reach = std::max(templateLen - 1, 1);
  double total = 0;
  for (const std::string& w : words) {
    const int n = static_cast<int>(w.size());
    for (int start = 0; start < n; ++start) {
      // ways[j][b]: choices whose last fixed symbol is at j, with b classes.
      std::vector<std::vector<double>> ways(static_cast<std::size_t>(n),
                                            std::vector<double>(maxBrackets + 1, 0.0));
      auto place = [&](int j, int b, double from) {
        const unsigned char c = static_cast<unsigned char>(w[static_cast<std::size_t>(j)]);
        if (!TakesPart(static_cast<char>(c), upperOnly)) return;
        ways[j][b] += from;
        if (b < maxBrackets) ways[j][b + 1] += from * classesOf[c];
      };
      place(start, 0, 1);
      for (int j = start; j < n; ++j) {
        for (int b = 0; b <= maxBrackets; ++b) {
          if (ways[j][b] == 0) continue;
          total += ways[j][b];
          for (int next = j + 1; next < n && next <= j + reach; ++next) place(next, b, ways[j][b]);
        }
      }
    }
  }
  return total / std::max(minSupport, 1);
}

// Checks every line of a results file against the input; Fail()s on the first fault.
void CheckResults(const std::string& path, const std::vector<std::string>& words,
                  const std::vector<std::string>& classes, bool bracketMode, int patternLen,
                  int templateLen, int minSupport, int maxBrackets, std::uint8_t flags) {
  const bool bySequences = (flags & 0x01) != 0;
  const bool upperOnly = (flags & 0x02) != 0;
  const bool sampleOnly = (flags & 0x08) != 0;
  const bool offsets = (flags & 0x10) != 0;
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < 5; ++i) {
    if (!std::getline(in, line)) velmora::fuzz::Fail("the results file lacks its header");
  }
  // A '.', '[' or ']' in the input makes a pattern's text ambiguous: then only the counts.
  bool plainText = true;
  for (const std::string& w : words) {
    plainText = plainText && w.find_first_of(".[]") == std::string::npos;
  }
  for (const std::string& c : classes) {
    plainText = plainText && c.find_first_of(".[]") == std::string::npos;
  }
  while (std::getline(in, line)) {
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) velmora::fuzz::Fail("a results line without two tabs");
    const int support = std::atoi(line.substr(0, tab1).c_str());
    const int seqCount = std::atoi(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str());
    const int figure = bySequences ? seqCount : support;
    if (seqCount < 1 || seqCount > support || figure < std::max(minSupport, 1)) {
      velmora::fuzz::Fail("a reported support out of its bounds");
    }
    if (!plainText) continue;
    std::string rest = line.substr(tab2 + 1);
    std::vector<std::pair<int, int>> at;
    std::string text = rest;
    if (offsets) {
      // The pattern text holds no blank: every byte of it was a residue or a class character.
      const std::size_t blank = rest.find(' ');
      text = rest.substr(0, blank);
      std::istringstream numbers(blank == std::string::npos ? "" : rest.substr(blank));
      int seq, pos;
      while (numbers >> seq >> pos) at.emplace_back(seq, pos);
      if (static_cast<int>(at.size()) != support) {
        velmora::fuzz::Fail("a line's support is not its number of offsets");
      }
      std::set<int> seqs;
      for (auto [q, p] : at) seqs.insert(q);
      if (static_cast<int>(seqs.size()) != seqCount || !std::is_sorted(at.begin(), at.end())) {
        velmora::fuzz::Fail("a line's offsets disagree with its sequence count or order");
      }
    }
    // The symbols: "" a dot, else the characters that may stand there.
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (bracketMode && text[i] == '[') {
        const std::size_t close = text.find(']', i);
        if (close == std::string::npos) velmora::fuzz::Fail("an unclosed class in a pattern");
        const std::string cls = text.substr(i + 1, close - i - 1);
        if (std::find(classes.begin(), classes.end(), cls) == classes.end()) {
          velmora::fuzz::Fail("a pattern holds a class the bracket file does not");
        }
        symbols.push_back(cls);
        i = close;
      } else {
        symbols.push_back(text[i] == '.' ? "" : std::string(1, text[i]));
      }
    }
    int fixed = 0, brackets = 0;
    for (const std::string& x : symbols) {
      fixed += !x.empty();
      brackets += x.size() > 1;
    }
    if (symbols.empty() || symbols.front().empty() || symbols.back().empty() ||
        fixed < patternLen ||
        (sampleOnly && (fixed != patternLen ||
                        (patternLen > 1 && static_cast<int>(symbols.size()) > templateLen)))) {
      velmora::fuzz::Fail("a reported pattern of the wrong shape");
    }
    if (bracketMode && brackets > maxBrackets) velmora::fuzz::Fail("more classes than -n allows");
    for (auto [q, p] : at) {
      if (q < 0 || q >= static_cast<int>(words.size())) velmora::fuzz::Fail("no such sequence");
      const std::string& w = words[static_cast<std::size_t>(q)];
      if (p < 0 || p + symbols.size() > w.size()) velmora::fuzz::Fail("an occurrence past its end");
      for (std::size_t j = 0; j < symbols.size(); ++j) {
        const char c = w[static_cast<std::size_t>(p) + j];
        if (!symbols[j].empty() &&
            (symbols[j].find(c) == std::string::npos || !TakesPart(c, upperOnly))) {
          velmora::fuzz::Fail("a reported occurrence does not match its pattern");
        }
      }
    }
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

  std::vector<std::string> words;
  std::size_t residues = 0;
  std::string word;
  auto endRecord = [&] {
    if (!word.empty() && words.size() < kMaxSequences) words.push_back(word);
    word.clear();
  };
  const std::size_t maxResidues = bracketMode ? kMaxBracketResidues : kMaxResidues;
  for (; at < size && residues < maxResidues && words.size() < kMaxSequences; ++at) {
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

  std::vector<std::string> classes;
  const bool validClasses = !bracketMode || ReadClasses(bracketText, classes);
  const bool sampleOnly = (flags & 0x08) != 0;
  const bool upperOnly = (flags & 0x02) != 0;
  if (!sampleOnly) {
    while (!words.empty() &&
           PatternBound(words, classes, templateLen, bracketMode ? maxBracketNo : 0, minSupport,
                        upperOnly) > kMaxPatternBound) {
      words.back().pop_back();
      if (words.back().empty()) words.pop_back();
    }
  }
  std::string sequences;
  for (std::size_t i = 0; i < words.size(); ++i) {
    sequences += "s" + std::to_string(i) + " x " + words[i] + "\n";
  }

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
    std::fprintf(stderr, "%sstatus %d bound %.0f\n", line.c_str(), status,
                 PatternBound(words, classes, templateLen, bracketMode ? maxBracketNo : 0,
                              minSupport, upperOnly));
    std::ifstream results(paths.results);
    std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(results), {}).c_str());
  }
  // Only a user's error or an exhausted limit (-m0) may end a run early; 2 and 3 are broken
  // invariants.
  const bool valid = validClasses && (flags & 0x80) == 0;
  if (status != 0 && status != 1)
    velmora::fuzz::Fail("a run ended with a status other than 0 or 1");
  if (valid && status != 0) velmora::fuzz::Fail("a valid run ended with status 1");
  if (status == 0) {
    CheckResults(paths.results, words, classes, bracketMode, patternLen, templateLen, minSupport,
                 maxBracketNo, flags);
  }
  return 0;
}
