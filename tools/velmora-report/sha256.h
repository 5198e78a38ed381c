#pragma once
// SHA-256, fed in pieces: the inputs are hashed while they are read. OpenSSL's, which uses the
// processor's SHA instructions where there are some: hashing ran at a tenth of reading speed.

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace vreport {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t n);
  /// Lower-case hex of the digest; the object is spent afterwards.
  std::string HexDigest();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace vreport
