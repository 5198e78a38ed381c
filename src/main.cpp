#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "run/session.h"
#include "velm/die.h"

namespace {

// A closed 0, 1 or 2 would be handed to the next file opened: the results or diagnosis file
// would take the console's messages, or become the follower's output. /dev/null keeps them.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as every lower one is open. Without a
    // /dev/null the descriptor stays closed, as before.
    [[maybe_unused]] int opened = ::open("/dev/null", O_RDWR);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  velm::EndOnOutOfMemory("velmora");
  // Never destroyed: the process ends through velm::Exit, which keeps everything to the end.
  static auto* session = new velmora::Session;
  velm::Exit(velmora::Run(*session, argc, argv));
}
