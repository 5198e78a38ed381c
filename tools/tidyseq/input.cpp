/*
 * Open picks the data source and reads far enough to recognise gzip, then Read hands out views
 * into one of two fixed buffers: raw bytes straight from raw_, or inflated bytes from plain_.
 * ReadRaw is the single place that calls read, and it adds what it got to peeked_, which its
 * callers consume or reset. A view stays valid until the next Read or Open, since both reuse the
 * buffers.
 */
#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tidyseq {

Input::Input() : raw_(new char[kSize]), plain_(new char[kSize]) {}

Input::~Input() {
  Close();
  if (zInit_) inflateEnd(&zs_);
}

void Input::Close() {
  // Standard input is left open because Open sets ownFd_ just for descriptors it opened itself.
  if (ownFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownFd_ = false;
}

std::optional<std::string> Input::Open(const std::string& name, const std::string& shown) {
  Close();
  shown_ = shown;
  peeked_ = 0;
  rawEnd_ = false;
  gzip_ = false;
  inMember_ = false;
  if (name == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return "cannot open " + shown + ": " + std::strerror(errno);
    ownFd_ = true;
  }
  // A pipe may hand over one byte at a time; the magic needs two.
  while (peeked_ < 2 && !rawEnd_) {
    std::size_t n = 0;
    if (auto error = ReadRaw(n)) return error;
    (void)n;
  }
  if (peeked_ >= 2 && static_cast<unsigned char>(raw_[0]) == 0x1f &&
      static_cast<unsigned char>(raw_[1]) == 0x8b) {
    gzip_ = true;
    // The inflate state outlives a single file: it is set up at the first gzip input and then
    // reset, so the destructor has one state to end.
    if (!zInit_) {
      // In zlib, 15 is the largest window and adding 16 accepts the gzip wrapper alone.
      if (inflateInit2(&zs_, 15 + 16) != Z_OK) return "cannot start gzip decompression";
      zInit_ = true;
    } else {
      inflateReset(&zs_);
    }
    // The peeked bytes, magic included, become the first input of inflate, which parses the header
    // itself.
    zs_.next_in = reinterpret_cast<Bytef*>(raw_.get());
    zs_.avail_in = static_cast<uInt>(peeked_);
    peeked_ = 0;
    inMember_ = true;
  }
  return std::nullopt;
}

// Appends to raw_ after the peeked bytes while opening, else reads into its start.
std::optional<std::string> Input::ReadRaw(std::size_t& n) {
  char* at = raw_.get() + peeked_;
  std::size_t room = kSize - peeked_;
  for (;;) {
    ssize_t got = ::read(fd_, at, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "cannot read " + shown_ + ": " + std::strerror(errno);
    n = static_cast<std::size_t>(got);
    if (n == 0) rawEnd_ = true;
    peeked_ += n;
    return std::nullopt;
  }
}

std::optional<std::string> Input::Read(std::string_view& piece) {
  if (gzip_) return Inflate(piece);
  if (peeked_ == 0 && !rawEnd_) {
    std::size_t n = 0;
    if (auto error = ReadRaw(n)) return error;
  }
  piece = std::string_view(raw_.get(), peeked_);
  peeked_ = 0;
  return std::nullopt;
}

std::optional<std::string> Input::Inflate(std::string_view& piece) {
  for (;;) {
    if (zs_.avail_in == 0 && !rawEnd_) {
      // Zero before the call makes ReadRaw fill from the start of raw_; zero after it, because
      // avail_in now holds the count.
      peeked_ = 0;
      std::size_t n = 0;
      if (auto error = ReadRaw(n)) return error;
      peeked_ = 0;
      zs_.next_in = reinterpret_cast<Bytef*>(raw_.get());
      zs_.avail_in = static_cast<uInt>(n);
    }
    if (zs_.avail_in == 0 && rawEnd_) {
      if (inMember_)
        return shown_ + ": truncated gzip data: the file ends inside the compressed stream";
      piece = {};
      return std::nullopt;
    }
    if (!inMember_) {  // another member follows, as in concatenated or block-gzip files
      inflateReset(&zs_);
      inMember_ = true;
    }
    zs_.next_out = reinterpret_cast<Bytef*>(plain_.get());
    zs_.avail_out = static_cast<uInt>(kSize);
    int r = inflate(&zs_, Z_NO_FLUSH);
    std::size_t produced = kSize - zs_.avail_out;
    // Input left in avail_in stays there and starts the next member on the next pass.
    if (r == Z_STREAM_END) {
      inMember_ = false;
    } else if (r == Z_MEM_ERROR) {
      return shown_ + ": out of memory while decompressing";
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      return shown_ + ": corrupt gzip data (" + (zs_.msg ? zs_.msg : "unknown fault") + ")";
    }
    // A step may yield nothing, for example after a header alone; returning then would look like
    // the end of the data.
    if (produced > 0) {
      piece = std::string_view(plain_.get(), produced);
      return std::nullopt;
    }
  }
}

}  // namespace tidyseq
