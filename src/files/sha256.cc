#include "files/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace kestro {

struct Sha256::Context {
  Context() : digest(EVP_MD_CTX_new()) {
    if (digest == nullptr) throw std::bad_alloc();
  }
  ~Context() { EVP_MD_CTX_free(digest); }
  void Start() {
    if (EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) != 1) {
      throw std::bad_alloc();
    }
  }
  EVP_MD_CTX* const digest;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->Start(); }

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size());
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->digest, digest.data(), &size);
  context_->Start();
  return digest;
}

}  // namespace kestro
