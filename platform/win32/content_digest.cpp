// Windows only: the digests of a request's body, by CNG (BCrypt).
#include <string>

#include "platform/content_digest.h"
#include "platform/failure.h"
#include "platform/win32/cng_status.h"

namespace backup {
namespace {

// One algorithm's provider and a reusable hash of it: BCRYPT_HASH_REUSABLE_FLAG
// starts the hash again once it is finished (Windows 8 and later).
class Hash {
 public:
  explicit Hash(const wchar_t* algorithm) {
    CheckCngStatus(
        ::BCryptOpenAlgorithmProvider(&provider_, algorithm, nullptr, BCRYPT_HASH_REUSABLE_FLAG),
        "BCryptOpenAlgorithmProvider");
    const NTSTATUS made =
        ::BCryptCreateHash(provider_, &hash_, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG);
    if (made < 0) {
      ::BCryptCloseAlgorithmProvider(provider_, 0);
      CheckCngStatus(made, "BCryptCreateHash");
    }
  }
  ~Hash() {
    ::BCryptDestroyHash(hash_);
    ::BCryptCloseAlgorithmProvider(provider_, 0);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  void Add(const char* data, std::size_t size) {
    // BCryptHashData counts in ULONG.
    while (size > 0) {
      const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
      CheckCngStatus(
          ::BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), piece, 0),
          "BCryptHashData");
      data += piece;
      size -= piece;
    }
  }
  void Finish(unsigned char* digest, ULONG size) {
    CheckCngStatus(::BCryptFinishHash(hash_, digest, size, 0), "BCryptFinishHash");
  }

 private:
  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

struct ContentDigest::State {
  Hash md5{BCRYPT_MD5_ALGORITHM};
  Hash sha256{BCRYPT_SHA256_ALGORITHM};
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {}
ContentDigest::~ContentDigest() = default;

void ContentDigest::Add(const char* data, std::size_t size) {
  state_->md5.Add(data, size);
  state_->sha256.Add(data, size);
}

ContentDigest::Digests ContentDigest::Finish() {
  Digests digests;
  state_->md5.Finish(digests.md5.data(), static_cast<ULONG>(digests.md5.size()));
  state_->sha256.Finish(digests.sha256.data(), static_cast<ULONG>(digests.sha256.size()));
  return digests;
}

}  // namespace backup
