/*
 * Replaces the first "{}" only; a text without one drops the detail before velm::Die ends the run.
 */
#include "run/messages.h"

#include <string>

namespace velmora {

void Fatal(const Message& message, std::string_view detail) {
  std::string text(message.text);
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, detail);
  velm::Die(message.out, message.status, text);
}

}  // namespace velmora
