#pragma once
// The fixed texts of run control, each with its stream and exit status, and Fatal(), which
// every phase calls where it finds a condition that ends the run. Texts of a phase's own
// limits stand at the top of that phase's source file, in the same form.

#include <string_view>

#include "velm/die.h"

namespace velmora {

struct Message {
  velm::Out out;
  int status;
  std::string_view text;  // "{}" marks where the detail goes
};

/// Prints `message` (with `detail` in place of its "{}") and ends the process.
[[noreturn]] void Fatal(const Message& message, std::string_view detail = {});

}  // namespace velmora
