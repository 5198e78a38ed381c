#include "velm/die.h"

#include <cstdlib>
#include <iostream>
#include <vector>

namespace velm {
namespace {

ExitHook exitHook = nullptr;

std::vector<std::ostream*>& Registered() {
  static std::vector<std::ostream*> streams;
  return streams;
}

}  // namespace

void SetExitHook(ExitHook hook) { exitHook = hook; }

void FlushOnExit(std::ostream* stream) { Registered().push_back(stream); }

void ForgetOnExit(std::ostream* stream) {
  auto& streams = Registered();
  std::erase(streams, stream);
}

void Exit(int status) {
  std::cout.flush();
  for (std::ostream* s : Registered()) s->flush();
  std::cerr.flush();
  if (exitHook != nullptr) exitHook(status);
  // No destructors: pools and the store are kept until the end on purpose, and an offset list
  // must never destroy the cells it refers to.
  std::_Exit(status);
}

void Die(Out out, int status, std::string_view text) {
  std::cout.flush();
  std::ostream& os = out == Out::kStdout ? std::cout : std::cerr;
  os << text;
  os.flush();
  Exit(status);
}

void OutOfMemory(std::string_view where) {
  std::cout.flush();
  std::cerr << "\n" << where << ": out of memory\n";
  Exit(1);
}

}  // namespace velm
