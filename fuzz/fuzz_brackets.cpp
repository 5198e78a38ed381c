// The bracket file: the fuzz input is the file. ReadBrackets' verdict (the classes, or the one
// error text on standard error with status 1) is checked against a plain reading of the rules,
// then ClassesOfChar for every byte and CoveredBy / CompareCoverage over all pairs of a few
// characters, the dot and every class.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brackets/brackets.h"
#include "fuzz_support.h"

namespace {

using velmora::fuzz::Fail;

struct Verdict {
  std::vector<std::string> classes;  // when accepted
  std::optional<std::string> error;  // the text on standard error otherwise
};

Verdict Expected(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t nl; (nl = file.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(file.substr(from, nl - from));
  }
  if (from < file.size()) lines.push_back(file.substr(from));
  if (lines.size() > 200) return {{}, "\nReadBrackets(): Too many brackets in bracket file\n"};
  Verdict v;
  for (const std::string& line : lines) {
    std::string text;
    for (char c : line) {
      if (c != ' ' && c != '\t') text.push_back(c);
    }
    if (text.empty()) return {{}, "CheckSyntax(): Empty lines in bracket file...\n"};
    if (text.size() == 1) {
      return {{}, "CheckSyntax(): Single-caharacter brackets in bracket file...\n"};
    }
    for (const std::string& earlier : v.classes) {
      // SameClass: one length, and every character of the new line stands in the earlier
      // class (so AAB after ABB is identical too).
      if (earlier.size() == text.size() && std::all_of(text.begin(), text.end(), [&](char c) {
            return earlier.find(c) != std::string::npos;
          })) {
        return {{}, "CheckSyntax(): Identical brackets in bracket file...\n"};
      }
    }
    v.classes.push_back(text);
  }
  return v;
}

bool Contains(const std::string& text, int c) {
  return text.find(static_cast<char>(c)) != std::string::npos;
}

int ExpectedCoveredBy(const std::vector<std::string>& classes, velm::CHAR x, velm::CHAR y) {
  if (y < velm::kFirstClass) return 0;
  const std::string& outer = classes[static_cast<std::size_t>(y - velm::kFirstClass)];
  if (x < velm::kFirstClass) return x != velm::kDot && Contains(outer, x) ? 1 : 0;
  for (char c : classes[static_cast<std::size_t>(x - velm::kFirstClass)]) {
    if (!Contains(outer, static_cast<unsigned char>(c))) return 0;
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Init();
  static const std::string path = velmora::fuzz::ScratchDir() + "/classes.txt";
  velmora::fuzz::WriteFile(path, data, size);
  const std::string file(reinterpret_cast<const char*>(data), size);
  const Verdict want = Expected(file);

  auto* table = new velmora::BracketTable;
  std::optional<std::string> error;
  int count = -1;
  {
    velmora::fuzz::CaptureStderr captured;
    try {
      count = velmora::ReadBrackets(path, *table);
    } catch (const velmora::fuzz::ExitCalled& e) {
      if (e.status != 1) Fail("a bracket file error with a status other than 1");
      error = captured.Text();
    }
    if (!error && !captured.Text().empty()) Fail("an accepted bracket file printed something");
  }
  if (error != want.error) Fail("ReadBrackets' verdict");
  if (error) {
    delete table;
    return 0;
  }
  if (count != table->classCount() || count != static_cast<int>(want.classes.size())) {
    Fail("classCount");
  }
  for (int k = 0; k < count; ++k) {
    const velmora::BracketClass& c = table->classes[static_cast<std::size_t>(k)];
    if (c.text != want.classes[static_cast<std::size_t>(k)]) Fail("class text");
    for (int b = 0; b < 256; ++b) {
      if (c.members[static_cast<std::size_t>(b)] != Contains(c.text, b)) Fail("class members");
    }
    if (table->Text(static_cast<velm::CHAR>(velm::kFirstClass + k)) != c.text) Fail("Text");
  }

  for (int c = 0; c < 256; ++c) {
    std::vector<int> classes;
    for (int k = 0; k < count; ++k) {
      if (Contains(want.classes[static_cast<std::size_t>(k)], c)) classes.push_back(k);
    }
    const velm::List<int>& list = table->ClassesOfChar(c);
    std::vector<int> got;
    for (const velm::ListNode<int>* n = list.first; n != nullptr; n = n->next) {
      got.push_back(*n->item);
    }
    if (got != classes || list.size != static_cast<int>(got.size())) Fail("ClassesOfChar");
  }

  // The dot, 'A', the first few bytes of the file (0 stays the dot) and every class.
  std::vector<velm::CHAR> symbols = {velm::kDot, 'A', 255};
  for (std::size_t i = 0; i < size && i < 8; ++i) {
    if (data[i] != 0) symbols.push_back(static_cast<velm::CHAR>(data[i]));
  }
  for (int k = 0; k < count; ++k) symbols.push_back(static_cast<velm::CHAR>(velm::kFirstClass + k));
  for (velm::CHAR x : symbols) {
    for (velm::CHAR y : symbols) {
      const int covered = velmora::CoveredBy(*table, x, y);
      if (covered != ExpectedCoveredBy(want.classes, x, y)) Fail("CoveredBy");
      int compare = 0;
      if (x >= velm::kFirstClass || y >= velm::kFirstClass) {
        compare = covered == 1 ? 1 : ExpectedCoveredBy(want.classes, y, x) == 1 ? -1 : 0;
      }
      if (velmora::CompareCoverage(*table, x, y) != compare) Fail("CompareCoverage");
    }
  }
  delete table;
  return 0;
}
