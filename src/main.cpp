#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>

#include "base/threads.h"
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

// Each thread that allocates would get a heap of its own, with 64 MB of address space each:
// more memory to no gain, since no hot path allocates, and a run under ulimit -v that fits on
// one thread would fail on many.
//
// On several threads the heaps also keep what is freed and grow in steps of some megabytes,
// rather than mapping each large block on its own: the threads' buffers grow as they start,
// and every mapping change makes the page faults of all threads wait, and every unmapping
// stops every core. One thread keeps the default, which gives memory back sooner.
void ShareHeaps() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 2);
  if (velmora::ThreadCount() > 1) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  ShareHeaps();
  velm::EndOnOutOfMemory("velmora");
  // Never destroyed: the process ends through velm::Exit, which keeps everything to the end.
  static auto* session = new velmora::Session;
  const int status = velmora::Run(*session, argc, argv);
  // The run is over and its files are closed: the process's end would free its memory on one
  // core.
  velmora::ReleaseMemory(*session);
  velm::Exit(status);
}
