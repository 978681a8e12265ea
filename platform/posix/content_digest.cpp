// POSIX only: the digests of a request's body, by OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "platform/content_digest.h"
#include "platform/failure.h"

namespace backup {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, ContextFree>;

DigestContext Started(const EVP_MD* algorithm, const char* name) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    throw Failure(std::string("EVP_DigestInit_ex: libcrypto cannot compute ") + name);
  }
  return context;
}

void Check(int result, const char* call) {
  if (result != 1) throw Failure(std::string(call) + ": libcrypto failed");
}

}  // namespace

struct ContentDigest::State {
  DigestContext md5 = Started(EVP_md5(), "MD5");
  DigestContext sha256 = Started(EVP_sha256(), "SHA-256");
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {}
ContentDigest::~ContentDigest() = default;

void ContentDigest::Add(const char* data, std::size_t size) {
  Check(EVP_DigestUpdate(state_->md5.get(), data, size), "EVP_DigestUpdate");
  Check(EVP_DigestUpdate(state_->sha256.get(), data, size), "EVP_DigestUpdate");
}

ContentDigest::Digests ContentDigest::Finish() {
  Digests digests;
  Check(EVP_DigestFinal_ex(state_->md5.get(), digests.md5.data(), nullptr), "EVP_DigestFinal_ex");
  Check(EVP_DigestFinal_ex(state_->sha256.get(), digests.sha256.data(), nullptr),
        "EVP_DigestFinal_ex");
  Check(EVP_DigestInit_ex(state_->md5.get(), EVP_md5(), nullptr), "EVP_DigestInit_ex");
  Check(EVP_DigestInit_ex(state_->sha256.get(), EVP_sha256(), nullptr), "EVP_DigestInit_ex");
  return digests;
}

}  // namespace backup
