#include "velm/open_for_writing.h"

#include <fcntl.h>
#include <unistd.h>

namespace velm {

bool OpenForWriting(std::ofstream& stream, const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  // Closed only once the stream is open: a FIFO's reader would take a moment without a writer
  // for the end, and the stream's open would then wait for a reader that has gone.
  stream.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  ::close(fd);
  return stream.is_open();
}

}  // namespace velm
