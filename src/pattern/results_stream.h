#pragma once
// The results file's stream. What is written goes to the file, in order, at every flush; so
// the file grows by whole lines while the run goes on. While a writer is started, Hand() gives
// the text to a thread of the buffer's instead, which makes the system calls: the expansion
// hands over a line per reported pattern, and a call per line on its own thread cost it a
// fifth of its time on many cores. A flush (every exit flushes) still writes everything.

#include <atomic>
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
  /// Writes everything handed over, then ends the thread.
  void StopWriter();
  /// What was written since goes to the file soon, in order; false once a write has failed.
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
  std::mutex writeMutex_;  // held by whoever writes to the file, so batches keep their order
  std::mutex mutex_;       // guards the members below
  std::condition_variable wake_;
  std::vector<char> pending_;  // flushed, not yet written
  std::vector<char> writing_;  // being written
  bool failed_ = false;
  bool stop_ = false;
  bool sleeping_ = false;
  std::atomic<bool> anyPending_{false};  // read by the writer while it waits without the lock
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
