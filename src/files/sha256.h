#ifndef KESTRO_FILES_SHA256_H_
#define KESTRO_FILES_SHA256_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kestro {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of bytes given in order, through Nettle.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given so far; the hash starts anew after it.
  Sha256Digest Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace kestro

#endif  // KESTRO_FILES_SHA256_H_
