#pragma once
// What the fuzz targets share: velm::Exit turned into an exception, a scratch directory for
// the files a run reads and writes, quiet console streams, and the teardown that lets one
// process make millions of runs without growing. Test code only; the program never links it.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

namespace velmora {
struct Session;
}

namespace velmora::fuzz {

/// Thrown by the exit hook instead of ending the process. Private to the targets: no module
/// of the program catches it.
struct ExitCalled {
  int status;
};

/// Installs the exit hook; call at the top of every input (cheap after the first).
void Init();

/// A directory of this process's own, made on first use and removed at normal exit.
const std::string& ScratchDir();
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteFile(const std::string& path, std::string_view text);

/// Ends what a run (complete or cut short by ExitCalled) left behind and deletes `session`:
/// forgets its streams in the exit registry, closes its input, frees the elementary patterns
/// that no list owns any more, then frees the arena.
void Teardown(Session* session);

/// A finding of a target's own check: prints `what` and aborts, so libFuzzer saves the input.
[[noreturn]] void Fail(std::string_view what);

/// While alive, std::cerr goes into `captured` instead of file descriptor 2, which stays for
/// the sanitizers' reports.
class CaptureStderr {
 public:
  CaptureStderr();
  ~CaptureStderr();
  std::string Text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* saved_;
};

/// While alive, file descriptor 1 (std::cout, printf, child processes) writes to /dev/null.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
};

}  // namespace velmora::fuzz
