#pragma once
// The one way the process ends. Every fatal text, and the normal end of a run, comes through
// here, so what the open run files hold at the end is decided in one place: every stream
// registered with FlushOnExit is flushed before the process goes.
//
// A fuzz target installs an exit hook that throws; then nothing is printed differently and the
// status reaches the hook instead of the system.

#include <ostream>
#include <string_view>

namespace velm {

enum class Out { kStdout, kStderr };

/// Called instead of ending the process; must not return (throw or longjmp).
using ExitHook = void (*)(int status);
void SetExitHook(ExitHook hook);

/// Streams flushed on every exit, normal or fatal. A stream must be removed before it dies.
void FlushOnExit(std::ostream* stream);
void ForgetOnExit(std::ostream* stream);

/// Flushes std::cout and the registered streams, then ends with `status`.
[[noreturn]] void Exit(int status);

/// Flushes std::cout, writes `text` on `out`, flushes it, then Exit(status).
[[noreturn]] void Die(Out out, int status, std::string_view text);

/// Memory exhaustion: "\n<where>: out of memory\n" on stderr, then Exit(1). Allocates nothing,
/// so it may run inside a failed allocation.
[[noreturn]] void OutOfMemory(std::string_view where);

/// From now on a failed operator new ends the process through OutOfMemory, naming the
/// thread's innermost live OutOfMemoryPlace, or `where` outside every place. `where` must
/// outlive the process; called before other threads start.
void EndOnOutOfMemory(const char* where);

/// Names the allocations this thread makes while it lives; places nest. Costs two stores.
class OutOfMemoryPlace {
 public:
  explicit OutOfMemoryPlace(const char* where);
  OutOfMemoryPlace(const OutOfMemoryPlace&) = delete;
  OutOfMemoryPlace& operator=(const OutOfMemoryPlace&) = delete;
  ~OutOfMemoryPlace();

  /// This thread's innermost live place, or null: for a thread that works for this one.
  static const char* Innermost();

 private:
  const char* previous_;
};

}  // namespace velm

/// A broken invariant; on in every build.
#define VELM_CHECK(cond, text)                                         \
  do {                                                                 \
    if (!(cond)) ::velm::Die(::velm::Out::kStderr, 3, "\n" text "\n"); \
  } while (0)
