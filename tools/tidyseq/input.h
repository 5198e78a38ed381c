#pragma once
// The bytes of one input file or of standard input, in pieces, decompressed when the content
// starts with the gzip magic bytes (the name plays no part, so a pipe works as well). The
// buffers are allocated once: reading takes the same memory for an input of any size.

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tidyseq {

class Input {
 public:
  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // `name` "-" is standard input; `shown` is how messages name it. Returns an error text.
  std::optional<std::string> Open(const std::string& name, const std::string& shown);
  // The next piece, empty at the end of the data. Returns an error text.
  std::optional<std::string> Read(std::string_view& piece);
  void Close();
  bool compressed() const { return gzip_; }

 private:
  std::optional<std::string> ReadRaw(std::size_t& n);
  std::optional<std::string> Inflate(std::string_view& piece);

  static constexpr std::size_t kSize = 1 << 16;
  std::unique_ptr<char[]> raw_;
  std::unique_ptr<char[]> plain_;
  int fd_ = -1;
  bool ownFd_ = false;
  std::string shown_;
  std::size_t peeked_ = 0;  // bytes read by Open to look for the magic, not handed out yet
  bool rawEnd_ = false;
  bool gzip_ = false;
  bool inMember_ = false;  // inside a gzip member: the data must not end here
  z_stream zs_{};
  bool zInit_ = false;
};

}  // namespace tidyseq
