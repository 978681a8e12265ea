// Windows only: the archive's cryptographic primitives, by CNG (BCrypt).
#include <string>

#include "platform/archive_cipher.h"
#include "platform/failure.h"
#include "platform/win32/cng_status.h"

namespace backup {
namespace {

// BCrypt counts lengths in ULONG; a piece of whole AES blocks.
constexpr std::size_t kLargestPiece = 0x40000000;

ULONG Length(std::size_t size, const char* call) {
  if (size > 0xFFFFFFFFu) throw Failure(std::string(call) + ": the bytes are too many for CNG");
  return static_cast<ULONG>(size);
}

// BCrypt takes its input through non-const pointers that it does not write.
PUCHAR Input(const void* data) { return static_cast<PUCHAR>(const_cast<void*>(data)); }

class Provider {
 public:
  Provider(const wchar_t* algorithm, ULONG flags) {
    CheckCngStatus(::BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags),
                   "BCryptOpenAlgorithmProvider");
  }
  ~Provider() { ::BCryptCloseAlgorithmProvider(handle_, 0); }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

void FillRandomBytes(std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < kLargestPiece ? bytes.size() : kLargestPiece;
    CheckCngStatus(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(piece),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG),
                   "BCryptGenRandom");
    bytes = bytes.subspan(piece);
  }
}

void DerivePbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                          unsigned iterations, std::span<unsigned char> key) {
  const Provider sha1(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  CheckCngStatus(
      ::BCryptDeriveKeyPBKDF2(sha1.get(), Input(password.data()),
                              Length(password.size(), "BCryptDeriveKeyPBKDF2"), Input(salt.data()),
                              Length(salt.size(), "BCryptDeriveKeyPBKDF2"), iterations, key.data(),
                              Length(key.size(), "BCryptDeriveKeyPBKDF2"), 0),
      "BCryptDeriveKeyPBKDF2");
}

struct Aes256BlockCipher::State {
  Provider aes{BCRYPT_AES_ALGORITHM, 0};
  BCRYPT_KEY_HANDLE key = nullptr;
  ~State() {
    if (key != nullptr) ::BCryptDestroyKey(key);
  }
};

Aes256BlockCipher::Aes256BlockCipher(std::span<const unsigned char, 32> key)
    : state_(std::make_unique<State>()) {
  CheckCngStatus(::BCryptSetProperty(state_->aes.get(), BCRYPT_CHAINING_MODE,
                                     Input(BCRYPT_CHAIN_MODE_ECB), sizeof BCRYPT_CHAIN_MODE_ECB, 0),
                 "BCryptSetProperty");
  // CNG keeps the key object itself when given no buffer for it.
  CheckCngStatus(::BCryptGenerateSymmetricKey(state_->aes.get(), &state_->key, nullptr, 0,
                                              Input(key.data()), static_cast<ULONG>(key.size()), 0),
                 "BCryptGenerateSymmetricKey");
}

Aes256BlockCipher::~Aes256BlockCipher() = default;
Aes256BlockCipher::Aes256BlockCipher(Aes256BlockCipher&&) noexcept = default;
Aes256BlockCipher& Aes256BlockCipher::operator=(Aes256BlockCipher&&) noexcept = default;

void Aes256BlockCipher::EncryptBlocks(const unsigned char* in, unsigned char* out,
                                      std::size_t blocks) {
  std::size_t size = blocks * kBlockSize;
  while (size > 0) {
    const std::size_t piece = size < kLargestPiece ? size : kLargestPiece;
    ULONG written = 0;
    // No initialisation vector and no padding flag: whole blocks, each alone.
    CheckCngStatus(::BCryptEncrypt(state_->key, Input(in), static_cast<ULONG>(piece), nullptr,
                                   nullptr, 0, out, static_cast<ULONG>(piece), &written, 0),
                   "BCryptEncrypt");
    if (written != piece) throw Failure("BCryptEncrypt: CNG encrypted fewer blocks than given");
    in += piece;
    out += piece;
    size -= piece;
  }
}

// A reusable hash: BCRYPT_HASH_REUSABLE_FLAG starts it again, with the same
// key, once it is finished (Windows 8 and later).
struct HmacSha1::State {
  Provider sha1{BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG | BCRYPT_HASH_REUSABLE_FLAG};
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

HmacSha1::HmacSha1(std::span<const unsigned char> key) : state_(std::make_unique<State>()) {
  CheckCngStatus(
      ::BCryptCreateHash(state_->sha1.get(), &state_->hash, nullptr, 0, Input(key.data()),
                         Length(key.size(), "BCryptCreateHash"), BCRYPT_HASH_REUSABLE_FLAG),
      "BCryptCreateHash");
}

HmacSha1::~HmacSha1() = default;
HmacSha1::HmacSha1(HmacSha1&&) noexcept = default;
HmacSha1& HmacSha1::operator=(HmacSha1&&) noexcept = default;

void HmacSha1::Add(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = size < kLargestPiece ? size : kLargestPiece;
    CheckCngStatus(::BCryptHashData(state_->hash, Input(data), static_cast<ULONG>(piece), 0),
                   "BCryptHashData");
    data += piece;
    size -= piece;
  }
}

std::array<unsigned char, HmacSha1::kSize> HmacSha1::Finish() {
  std::array<unsigned char, kSize> code{};
  CheckCngStatus(::BCryptFinishHash(state_->hash, code.data(), static_cast<ULONG>(code.size()), 0),
                 "BCryptFinishHash");
  return code;
}

}  // namespace backup
