// The input file loader: the fuzz input (after one flags byte) is the sequences file. The
// loaded store and offset lists are checked against a plain reading of the same bytes, then
// the session is destroyed.
//
// Flags byte: bit 0 -u, bit 1 bracket mode, bit 2 which of two bracket sets.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "brackets/brackets.h"
#include "fuzz_support.h"
#include "input/offset_lists.h"
#include "input/sequence_store.h"
#include "run/session.h"

namespace {

using velmora::fuzz::Fail;

// Both sets have to be accepted by ReadBrackets, because an exit inside the try block below counts
// as a failure. VLI may follow IIL since V is not in IIL; in the opposite order each character of
// IIL would stand in VLI and the classes would count as identical.
constexpr const char* kBracketSets[] = {
    "AC\nGT\nACGT\n",
    "IIL\nab\x80\xff\nVLI\nL\x01\n",
};

// One FILE over a memory file for the whole process; each input replaces its content.
std::FILE* InputFile() {
  static std::FILE* file = [] {
    int fd = ::memfd_create("velmora-fuzz-input", MFD_CLOEXEC);
    // The "r" mode binds just the stdio stream; the descriptor under it stays writable, which
    // SetContent needs.
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "r");
    if (f == nullptr) Fail("cannot make the memory file");
    return f;
  }();
  return file;
}

// Writes beneath the stream, through its descriptor. The stream's buffer and position are not
// reset here, so the loader has to start reading from the beginning itself.
void SetContent(std::FILE* f, const std::uint8_t* data, std::size_t size) {
  int fd = ::fileno(f);
  // Cutting to zero first keeps the tail of a longer earlier input from showing behind a shorter
  // one.
  if (::ftruncate(fd, 0) != 0) Fail("ftruncate");
  // pwrite may take fewer bytes than asked, so the loop goes on from what is done; an empty input
  // skips it and leaves an empty file.
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Fail("pwrite");
    done += static_cast<std::size_t>(n);
  }
}

// A NUL byte is not a blank, so it stays inside a word and can be part of a sequence.
bool IsBlank(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The third word of every complete record of three.
std::vector<std::string> ExpectedSequences(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < size;) {
    while (i < size && IsBlank(data[i])) ++i;
    // Trailing blanks end here; without this check they would add an empty word.
    if (i == size) break;
    std::size_t from = i;
    while (i < size && !IsBlank(data[i])) ++i;
    words.emplace_back(reinterpret_cast<const char*>(data + from), i - from);
  }
  std::vector<std::string> sequences;
  // An incomplete last record is dropped: seven words give words[2] and words[5]. Adding 3 to r,
  // rather than subtracting it from the unsigned size, avoids wrapping with fewer than three
  // words.
  for (std::size_t r = 0; r + 3 <= words.size(); r += 3) sequences.push_back(words[r + 2]);
  return sequences;
}

// Walks the sequences with two running offsets: cell counts residues, text counts bytes including
// each terminating NUL. For AC and G the starts are 0 and 2, the texts begin at 0 and 3, and the
// totals are 3 and 5.
void CheckStore(const velmora::SequenceStore& store, const std::vector<std::string>& expected) {
  if (store.numSequences != static_cast<int>(expected.size())) Fail("numSequences");
  std::int32_t cell = 0;
  std::size_t text = 0;
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const std::string& s = expected[n];
    if (store.seqLen[n] != static_cast<std::int32_t>(s.size())) Fail("seqLen");
    if (store.seqStartIndex[n] != cell) Fail("seqStartIndex");
    if (store.seqFirst[n] != store.positions.data() + cell) Fail("seqFirst");
    if (store.seqText[n] != store.seqTexts.data() + text) Fail("seqText");
    // The length is passed explicitly so that NUL bytes inside a sequence are compared too.
    if (std::string(store.seqText[n], s.size()) != s || store.seqText[n][s.size()] != '\0') {
      Fail("sequence text");
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto index = static_cast<std::int32_t>(cell + static_cast<std::int32_t>(i));
      if (store.positions[static_cast<std::size_t>(index)] != static_cast<std::int32_t>(n)) {
        Fail("position table cell");
      }
      if (store.PositionInSequence(index) != static_cast<std::int32_t>(i)) {
        Fail("PositionInSequence");
      }
      if (store.CharAt(index, 0) != static_cast<unsigned char>(s[i])) Fail("CharAt");
      // The first offset past the end must give -1 even where the next cell belongs to another
      // sequence.
      if (store.CharAt(index, static_cast<int>(s.size() - i)) != -1) Fail("CharAt past end");
    }
    cell += static_cast<std::int32_t>(s.size());
    text += s.size() + 1;
  }
  // The loop looks at expected cells alone, so surplus ones show up in these totals.
  if (store.positions.size() != static_cast<std::size_t>(cell)) Fail("position table size");
  if (store.seqTexts.size() != text) Fail("text block size");
}

// Derives the expected lists from the store itself, so CheckStore must have passed first.
void CheckLists(const velmora::SymbolOffsetLists& lists, const velmora::SequenceStore& store,
                const velmora::BracketTable& brackets, bool uppercaseOnly, bool bracketMode) {
  std::vector<std::vector<std::int32_t>> expected(velm::kSymbolCount);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(store.positions.size()); ++i) {
    int c = store.CharAt(i, 0);
    // A skipped character is kept out of the class lists as well: under -u, a 'b' adds nothing to
    // a class that holds it.
    if (c == 0 || (uppercaseOnly && (c < 'A' || c > 'Z'))) continue;
    expected[static_cast<std::size_t>(c)].push_back(i);
    if (!bracketMode) continue;
    // One position can enter several lists: with AC, GT and ACGT, an 'A' goes under 'A',
    // kFirstClass and kFirstClass + 2.
    for (int k = 0; k < brackets.classCount(); ++k) {
      if (brackets.classes[static_cast<std::size_t>(k)].members[static_cast<std::size_t>(c)]) {
        expected[static_cast<std::size_t>(velm::kFirstClass + k)].push_back(i);
      }
    }
  }
  for (int s = 0; s < velm::kSymbolCount; ++s) {
    const std::vector<std::int32_t>& want = expected[static_cast<std::size_t>(s)];
    const std::span<const std::int32_t> got = lists.symbolList(s);
    if (!std::equal(got.begin(), got.end(), want.begin(), want.end())) Fail("offset list");
    int seqCount = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Positions ascend, so those of one sequence are adjacent and counting changes is enough:
      // sequences 0, 0, 2 count as 2.
      if (i == 0 || store.positions[static_cast<std::size_t>(got[i - 1])] !=
                        store.positions[static_cast<std::size_t>(got[i])]) {
        ++seqCount;
      }
    }
    if (lists.symbolSeqCount(s) != seqCount) Fail("symbolSeqCount");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Init();
  if (size < 1) return 0;
  // Bit 3 is used as well, after the checks, to choose whether the lists are emptied before
  // teardown.
  const std::uint8_t flags = data[0];
  ++data;
  --size;

  auto* session = new velmora::Session;
  velmora::RunOptions& options = session->options;
  options.inputFile = "fuzz.seq";
  options.flags.uppercaseOnly = (flags & 1) != 0;
  options.flags.bracketMode = (flags & 2) != 0;
  std::FILE* input = InputFile();
  SetContent(input, data, size);
  try {
    velmora::fuzz::CaptureStderr quiet;
    if (options.flags.bracketMode) {
      static const std::string bracketFiles[] = {
          velmora::fuzz::ScratchDir() + "/classes0.txt",
          velmora::fuzz::ScratchDir() + "/classes1.txt",
      };
      // The static initializer writes both files once per process; later inputs just read them.
      static const bool written = [] {
        velmora::fuzz::WriteFile(bracketFiles[0], kBracketSets[0]);
        velmora::fuzz::WriteFile(bracketFiles[1], kBracketSets[1]);
        return true;
      }();
      (void)written;
      velmora::ReadBrackets(bracketFiles[(flags >> 2) & 1], session->brackets);
    }
    velmora::LoadSequences(input, options.inputFile, session->diagnosis, session->store);
    // Build reads the store and the classes, so both must be filled before it.
    session->offsetLists.Build(session->store, options.flags, session->brackets);
  } catch (const velmora::fuzz::ExitCalled&) {
    // No input of this size can be refused: every byte sequence is a valid sequences file.
    Fail("LoadSequences ended the run");
  }
  CheckStore(session->store, ExpectedSequences(data, size));
  CheckLists(session->offsetLists, session->store, session->brackets, options.flags.uppercaseOnly,
             options.flags.bracketMode);
  // Every other input leaves the lists filled for the destructor; the rest are emptied the way
  // the seed loop does.
  if ((flags & 8) != 0) {
    session->offsetLists.EmptyAll();
    for (int s = 0; s < velm::kSymbolCount; ++s) {
      if (!session->offsetLists.symbolList(s).empty()) Fail("EmptyAll");
    }
  }
  velmora::fuzz::Teardown(session);
  return 0;
}
