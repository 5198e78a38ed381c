#include "velm/die.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>
#include <thread>
#include <vector>

namespace velm {
namespace {

ExitHook exitHook = nullptr;
const char* defaultPlace = nullptr;  // set before any other thread starts
// Each thread's own: places nest per thread, and threads enter and leave them in any order.
thread_local const char* innermostPlace = nullptr;

void OnFailedNew() { OutOfMemory(innermostPlace != nullptr ? innermostPlace : defaultPlace); }

std::vector<std::ostream*>& Registered() {
  static std::vector<std::ostream*> streams;
  return streams;
}

// The thread that ends the process; any other that would end it too waits for the end, so
// that one message is written and the run files are flushed once.
std::atomic<std::thread::id> endingThread{};

void OneEnds() {
  std::thread::id none{};
  const std::thread::id me = std::this_thread::get_id();
  if (endingThread.compare_exchange_strong(none, me) || none == me) return;
  for (;;) ::pause();
}

}  // namespace

void SetExitHook(ExitHook hook) { exitHook = hook; }

void FlushOnExit(std::ostream* stream) { Registered().push_back(stream); }

void ForgetOnExit(std::ostream* stream) {
  auto& streams = Registered();
  std::erase(streams, stream);
}

void Exit(int status) {
  OneEnds();
  std::cout.flush();
  for (std::ostream* s : Registered()) s->flush();
  std::cerr.flush();
  if (exitHook != nullptr) exitHook(status);
  // No destructors: pools and the store are kept until the end on purpose, and an offset list
  // must never destroy the cells it refers to.
  std::_Exit(status);
}

void Die(Out out, int status, std::string_view text) {
  OneEnds();
  std::cout.flush();
  std::ostream& os = out == Out::kStdout ? std::cout : std::cerr;
  os << text;
  os.flush();
  Exit(status);
}

void OutOfMemory(std::string_view where) {
  OneEnds();
  std::cout.flush();
  std::cerr.flush();
  // One write straight to the descriptor: a stream could want memory for its formatting.
  char head[] = "\n";
  char tail[] = ": out of memory\n";
  iovec parts[] = {
      {head, 1}, {const_cast<char*>(where.data()), where.size()}, {tail, sizeof tail - 1}};
  [[maybe_unused]] ssize_t ignored = ::writev(2, parts, 3);
  Exit(1);
}

void EndOnOutOfMemory(const char* where) {
  defaultPlace = where;
  std::set_new_handler(OnFailedNew);
}

OutOfMemoryPlace::OutOfMemoryPlace(const char* where) : previous_(innermostPlace) {
  innermostPlace = where;
}

OutOfMemoryPlace::~OutOfMemoryPlace() { innermostPlace = previous_; }

const char* OutOfMemoryPlace::Innermost() { return innermostPlace; }

}  // namespace velm
