#include "pattern/results_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace velmora {
namespace {

// Text put together before it is passed on; a longer line passes on in parts.
constexpr std::size_t kPutRoom = 1 << 16;
// Text handed to the writer and not yet written. Neither buffer ever grows: an exit that comes
// of a failed allocation flushes through here, and must not allocate.
constexpr std::size_t kPendingRoom = 1 << 20;
// The writer writes what was handed over every so often, or sooner once this much waits. Lines
// come every few microseconds while the expansion reports many: waking the writer for each
// would cost the expansion more than the line, and a writer that looked for them without
// sleeping would keep a core busy.
constexpr std::chrono::milliseconds kSleep{2};
constexpr std::size_t kWakeAt = 1 << 16;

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
  ring_.resize(kPendingRoom);
  stop_ = false;
  try {
    writer_ = std::thread(&ResultsBuf::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: Hand() writes itself.
  }
}

void ResultsBuf::StopWriter() {
  if (!writer_.joinable()) {
    // What Hand() kept goes now.
    if (fd_ >= 0) sync();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

bool ResultsBuf::Hand() {
  if (writer_.joinable()) return Pend();
  // Without a writer, the text goes in one call at most every kSleep, as the writer would
  // write it: a call per line cost a run that reports many lines a tenth of its time.
  const auto now = std::chrono::steady_clock::now();
  if (now - written_ < kSleep) return !failed_;
  written_ = now;
  return sync() == 0;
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
  return failed_ ? -1 : 0;
}

bool ResultsBuf::Pend() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head - tailSeen_ + size > ring_.size()) {
    tailSeen_ = tail_.load(std::memory_order_acquire);
    // The writer is that far behind: this thread writes, as without one.
    if (head - tailSeen_ + size > ring_.size()) return sync() == 0;
  }
  if (size > 0) {
    const std::size_t at = head % ring_.size();
    const std::size_t first = std::min(size, ring_.size() - at);
    std::memcpy(ring_.data() + at, pbase(), first);
    std::memcpy(ring_.data(), pbase() + first, size - first);
    head_.store(head + size, std::memory_order_release);
    // Without a fence, the look may come before the store is seen, and a writer that has
    // just gone to sleep then sleeps on: it looks again within kSleep.
    if (head + size - tail_.load(std::memory_order_relaxed) >= kWakeAt &&
        sleeping_.load(std::memory_order_relaxed)) {
      { std::lock_guard lock(mutex_); }
      wake_.notify_one();
    }
  }
  setp(put_.data(), put_.data() + put_.size());
  return !failed_.load(std::memory_order_relaxed);
}

void ResultsBuf::WritePending() {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  if (head == tail) return;
  const std::size_t at = tail % ring_.size();
  const std::size_t first = std::min(head - tail, ring_.size() - at);
  WriteAll(ring_.data() + at, first);
  WriteAll(ring_.data(), head - tail - first);
  tail_.store(head, std::memory_order_release);
}

void ResultsBuf::WriteAll(const char* data, std::size_t size) {
  while (size > 0 && fd_ >= 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void ResultsBuf::Run() {
  const auto waiting = [this] {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
  };
  for (;;) {
    bool stop = false;
    {
      std::unique_lock lock(mutex_);
      sleeping_.store(true, std::memory_order_seq_cst);
      wake_.wait_for(lock, kSleep, [&] { return stop_ || waiting() >= kWakeAt; });
      sleeping_.store(false, std::memory_order_relaxed);
      stop = stop_;
    }
    if (waiting() > 0) {
      std::lock_guard write(writeMutex_);
      WritePending();
    }
    // Nothing is handed over once the writer is asked to stop.
    if (stop) return;
  }
}

}  // namespace velmora
