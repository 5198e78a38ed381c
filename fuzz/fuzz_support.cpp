/*
 * Lets one process run the program many times over. Init makes an exit throw ExitCalled, WriteFile
 * puts input bytes on disk, the two guard classes divert the console while they live, and Teardown
 * frees a session once its run has ended or thrown. The scratch path and the console descriptors
 * are made once and kept for later inputs.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unordered_set>
#include <vector>

#include "run/session.h"
#include "velm/die.h"
#include "velm/symbol_string.h"

namespace velmora::fuzz {
namespace {

void ThrowExit(int status) { throw ExitCalled{status}; }

std::string& ScratchPath() {
  static std::string path;
  return path;
}

// Registered only after ScratchPath's static string exists, so at exit it runs before that string
// is destroyed.
void RemoveScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchPath(), ignored);
}

void CollectOwned(const PatternList& list, std::unordered_set<const Pattern*>& owned) {
  for (PatternNode* n = list.first; n != nullptr; n = n->next) owned.insert(n->item);
}

void CollectFiled(const velm::RBTree<DirEntry>& tree, const velm::RBTNode<DirEntry>* node,
                  std::unordered_set<Pattern*>& filed) {
  if (node == tree.nil()) return;
  CollectFiled(tree, node->left, filed);
  // The patterns still filed; those that left were freed.
  const DirEntry& e = *node->item;
  for (std::size_t k = 0; k < e.filed.size(); ++k) {
    // Present holds 64 flags a word: entry 70 is bit 6 of word 1.
    if ((e.Present(k / 64) >> (k % 64)) & 1) filed.insert(e.filed[k]);
  }
  CollectFiled(tree, node->right, filed);
}

}  // namespace

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  velm::SetExitHook(ThrowExit);
}

const std::string& ScratchDir() {
  std::string& path = ScratchPath();
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX");
    // mkdtemp overwrites the X characters in place, hence the local string; path stays empty until
    // it succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make the scratch directory");
    path = pattern;
    std::atexit(RemoveScratchDir);
  }
  return path;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write a scratch file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) Fail("cannot write a scratch file");
  if (std::fclose(f) != 0) Fail("cannot write a scratch file");
}

void WriteFile(const std::string& path, std::string_view text) {
  WriteFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void Teardown(Session* session) {
  // A fatal exit leaves the run files open and registered; the registry must not keep a
  // stream that dies with the session.
  velm::ForgetOnExit(&session->files.results);
  velm::ForgetOnExit(&session->files.debug);
  if (session->files.input != nullptr) {
    std::fclose(session->files.input);
    session->files.input = nullptr;
  }

  // A kicked-out elementary pattern stays filed as a candidate and no list owns it; the
  // program keeps it to the end of the process, a fuzz run must free it.
  std::vector<Pattern*> orphans;
  if (session->directories.prefix != nullptr) {
    // A set, so that a pattern filed under several entries is freed once. It is filled before the
    // session goes, because the walk reads the session's tree and lists.
    std::unordered_set<Pattern*> filed;
    const auto& tree = *session->directories.prefix;
    CollectFiled(tree, tree.root(), filed);
    std::unordered_set<const Pattern*> owned;
    CollectOwned(session->samples.sampleList, owned);
    CollectOwned(session->patternStack, owned);
    for (Pattern* p : filed) {
      if (owned.count(p) == 0) orphans.push_back(p);
    }
  }
  delete session;
  for (Pattern* p : orphans) delete p;

  velm::ReleaseArenaForTest();
}

// Writes through stdio, not std::cerr, so the message reaches descriptor 2 even while a
// CaptureStderr is alive.
void Fail(std::string_view what) {
  std::fprintf(stderr, "\n==== fuzz check failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::fflush(stderr);
  std::abort();
}

CaptureStderr::CaptureStderr() : saved_(std::cerr.rdbuf(captured_.rdbuf())) {}
CaptureStderr::~CaptureStderr() { std::cerr.rdbuf(saved_); }

namespace {

struct ConsoleFds {
  int devNull = -1;
  int saved = -1;
};

ConsoleFds& Fds() {
  static ConsoleFds fds = [] {
    ConsoleFds f;
    f.devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Copied before the first dup2, while descriptor 1 is still the real output; the copy gets
    // number 3 or higher, clear of the standard three.
    f.saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (f.devNull < 0 || f.saved < 0) Fail("cannot redirect standard output");
    return f;
  }();
  return fds;
}

}  // namespace

QuietStdout::QuietStdout() {
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(Fds().devNull, 1);
}

QuietStdout::~QuietStdout() {
  // Text buffered while quiet must go to /dev/null before descriptor 1 is switched back, or it
  // would show up on the real output.
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(Fds().saved, 1);
}

}  // namespace velmora::fuzz
