#include "files/sha256.h"

#include <nettle/sha2.h>

namespace kestro {

struct Sha256::Context {
  sha256_ctx state;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  sha256_init(&context_->state);
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  sha256_update(&context_->state, bytes.size(),
                reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  // Nettle starts the hash anew once it gave the digest.
  sha256_digest(&context_->state, digest.size(), digest.data());
  return digest;
}

}  // namespace kestro
