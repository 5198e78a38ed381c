/*
 * Completes a message's text and passes it to velm::Die with its stream and status.
 */
#include "base/messages.h"

namespace velmora {

std::string FillIn(std::string_view text, std::string_view detail) {
  std::string filled(text);
  // A text without "{}" stays unchanged; the detail is dropped.
  if (auto at = filled.find("{}"); at != std::string::npos) filled.replace(at, 2, detail);
  return filled;
}

void Fatal(const Message& message, std::string_view detail) {
  velm::Die(message.out, message.status, FillIn(message.text, detail));
}

}  // namespace velmora
