#include "pattern/results_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora {
namespace {

// Text put together before it is passed on; a longer line passes on in parts.
constexpr std::size_t kPutRoom = 1 << 16;
// Text handed to the writer and not yet written. Neither buffer ever grows: an exit that comes
// of a failed allocation flushes through here, and must not allocate.
constexpr std::size_t kPendingRoom = 1 << 20;
// How long (some 50 microseconds) the writer looks for more before it sleeps: lines come every
// few microseconds while the expansion reports many, and waking a sleeping thread costs more
// than that. Longer, and a run that reports seldom keeps a core busy for nothing.
constexpr int kSpins = 2000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

ResultsBuf::ResultsBuf() : put_(kPutRoom) { setp(put_.data(), put_.data() + put_.size()); }

ResultsBuf::~ResultsBuf() { Close(); }

bool ResultsBuf::Open(const std::string& name) {
  Close();
  failed_ = false;
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  return fd_ >= 0;
}

bool ResultsBuf::Close() {
  if (fd_ < 0) return true;
  StopWriter();
  sync();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed && !failed_;
}

void ResultsBuf::StartWriter() {
  if (writer_.joinable() || fd_ < 0) return;
  pending_.reserve(kPendingRoom);
  writing_.reserve(kPendingRoom);
  stop_ = false;
  try {
    writer_ = std::thread(&ResultsBuf::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: Hand() writes itself.
  }
}

void ResultsBuf::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

bool ResultsBuf::Hand() {
  if (!writer_.joinable()) return sync() == 0;
  return Pend();
}

ResultsBuf::int_type ResultsBuf::overflow(int_type c) {
  if (!(writer_.joinable() ? Pend() : sync() == 0)) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int ResultsBuf::sync() {
  {
    // What the writer has not written yet goes first, then the put area, straight.
    std::lock_guard write(writeMutex_);
    WritePending();
    WriteAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  }
  setp(put_.data(), put_.data() + put_.size());
  std::lock_guard lock(mutex_);
  return failed_ ? -1 : 0;
}

bool ResultsBuf::Pend() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  bool wake = false;
  bool written = true;
  bool room = true;
  {
    std::lock_guard lock(mutex_);
    room = pending_.size() + size <= pending_.capacity();
    if (room && size > 0) {
      pending_.insert(pending_.end(), pbase(), pptr());
      anyPending_.store(true, std::memory_order_relaxed);
      wake = sleeping_;
    }
    written = !failed_;
  }
  // The writer is that far behind: this thread writes, as without one.
  if (!room) return sync() == 0;
  setp(put_.data(), put_.data() + put_.size());
  if (wake) wake_.notify_one();
  return written;
}

void ResultsBuf::WritePending() {
  {
    std::lock_guard lock(mutex_);
    pending_.swap(writing_);
    anyPending_.store(false, std::memory_order_relaxed);
  }
  WriteAll(writing_.data(), writing_.size());
  writing_.clear();
}

void ResultsBuf::WriteAll(const char* data, std::size_t size) {
  while (size > 0 && fd_ >= 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void ResultsBuf::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pending_.empty()) {
      lock.unlock();
      {
        std::lock_guard write(writeMutex_);
        WritePending();
      }
      lock.lock();
      continue;
    }
    if (stop_) return;
    lock.unlock();
    for (int i = 0; i < kSpins && !anyPending_.load(std::memory_order_relaxed); ++i) {
      Pause();
    }
    lock.lock();
    if (pending_.empty() && !stop_) {
      sleeping_ = true;
      wake_.wait(lock, [this] { return !pending_.empty() || stop_; });
      sleeping_ = false;
    }
  }
}

}  // namespace velmora
