#pragma once
// The results file's stream. What is written goes to the file, in order, at every flush; so
// the file grows by whole lines while the run goes on. While a writer is started, Hand() gives
// the text to a thread of the buffer's instead, which makes the system calls: the expansion
// hands over a line per reported pattern, and a call per line on its own thread cost it a
// fifth of its time on many cores. The writer writes what it was handed every 2 ms, or sooner
// when much waits. Without one, Hand() writes what was handed over since, once 2 ms have gone
// by since it last wrote. A flush (every exit flushes) still writes everything.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class ResultsBuf : public std::streambuf {
 public:
  ResultsBuf();
  ResultsBuf(const ResultsBuf&) = delete;
  ResultsBuf& operator=(const ResultsBuf&) = delete;
  ~ResultsBuf() override;

  /// Creates or empties the file; false when it cannot be opened for writing.
  bool Open(const std::string& name);
  /// Writes what is left and closes; false when any write failed.
  bool Close();

  /// From now on Hand() leaves the writing to a thread of this buffer's; without a thread to
  /// be had, Hand() writes itself.
  void StartWriter();
  /// Writes everything handed over, then ends the thread, if one runs.
  void StopWriter();
  /// What was written since goes to the file soon, in order; false once a write has failed.
  /// Without a writer, soon is at the first Hand() 2 ms after the last write, or at a flush.
  bool Hand();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // The put area's text joins the pending text, and a sleeping writer wakes; false once a
  // write has failed.
  bool Pend();
  // Writes the pending text here; the caller holds writeMutex_.
  void WritePending();
  void WriteAll(const char* data, std::size_t size);
  void Run();

  int fd_ = -1;
  std::vector<char> put_;
  std::chrono::steady_clock::time_point written_{};  // Hand()'s last write, without a writer
  std::mutex writeMutex_;  // held by whoever writes to the file, so batches keep their order
  // The pending text: a ring that this thread fills from head_ on and whoever writes empties
  // from tail_ on, both counted from the start, so that handing a line over takes no lock.
  // Each count on a cache line of its own: the writer reads head_ all the time it looks for
  // more, and this thread should not wait on tail_'s line at every line it hands over.
  std::vector<char> ring_;
  alignas(64) std::atomic<std::size_t> head_{0};
  std::size_t tailSeen_ = 0;  // this thread's last look at tail_
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::atomic<bool> sleeping_{false};  // the writer waits for wake_
  std::atomic<bool> failed_{false};
  std::mutex mutex_;  // guards the waits and stop_
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread writer_;
};

/// An ostream over a ResultsBuf.
class ResultsStream : public std::ostream {
 public:
  ResultsStream() : std::ostream(&buf_) {}
  ResultsBuf& file() { return buf_; }

 private:
  ResultsBuf buf_;
};

}  // namespace velmora
