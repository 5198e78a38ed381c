#pragma once
// SHA-256 (FIPS 180-4), fed in pieces: the inputs are hashed while they are read. Through the
// processor's SHA instructions where there are some (ten times faster than the plain rounds).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vreport {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t n);
  /// Lower-case hex of the digest; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* p);

  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buf_{};
  std::size_t used_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace vreport
