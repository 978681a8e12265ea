// POSIX only: the archive's cryptographic primitives, by OpenSSL's libcrypto.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

#include "platform/archive_cipher.h"
#include "platform/failure.h"

namespace backup {
namespace {

void Check(int result, const char* call) {
  if (result != 1) throw Failure(std::string(call) + ": libcrypto failed");
}

// libcrypto counts lengths in int.
constexpr std::size_t kLargestPiece = INT_MAX / 2 & ~std::size_t{15};

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

void FillRandomBytes(std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < kLargestPiece ? bytes.size() : kLargestPiece;
    Check(RAND_bytes(bytes.data(), static_cast<int>(piece)), "RAND_bytes");
    bytes = bytes.subspan(piece);
  }
}

void DerivePbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                          unsigned iterations, std::span<unsigned char> key) {
  if (password.size() > kLargestPiece || salt.size() > kLargestPiece ||
      key.size() > kLargestPiece || iterations > INT_MAX) {
    throw Failure("PKCS5_PBKDF2_HMAC: the password, the salt or the key is too long");
  }
  Check(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha1(),
                          static_cast<int>(key.size()), key.data()),
        "PKCS5_PBKDF2_HMAC");
}

struct Aes256BlockCipher::State {
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context{EVP_CIPHER_CTX_new()};
};

Aes256BlockCipher::Aes256BlockCipher(std::span<const unsigned char, 32> key)
    : state_(std::make_unique<State>()) {
  if (!state_->context) throw Failure("EVP_CIPHER_CTX_new: libcrypto failed");
  Check(EVP_EncryptInit_ex(state_->context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr),
        "EVP_EncryptInit_ex");
  // Whole blocks only: nothing is held back for a padding at the end.
  Check(EVP_CIPHER_CTX_set_padding(state_->context.get(), 0), "EVP_CIPHER_CTX_set_padding");
}

Aes256BlockCipher::~Aes256BlockCipher() = default;
Aes256BlockCipher::Aes256BlockCipher(Aes256BlockCipher&&) noexcept = default;
Aes256BlockCipher& Aes256BlockCipher::operator=(Aes256BlockCipher&&) noexcept = default;

void Aes256BlockCipher::EncryptBlocks(const unsigned char* in, unsigned char* out,
                                      std::size_t blocks) {
  std::size_t size = blocks * kBlockSize;
  while (size > 0) {
    const std::size_t piece = size < kLargestPiece ? size : kLargestPiece;
    int written = 0;
    Check(EVP_EncryptUpdate(state_->context.get(), out, &written, in, static_cast<int>(piece)),
          "EVP_EncryptUpdate");
    if (static_cast<std::size_t>(written) != piece) {
      throw Failure("EVP_EncryptUpdate: libcrypto encrypted fewer blocks than given");
    }
    in += piece;
    out += piece;
    size -= piece;
  }
}

struct HmacSha1::State {
  std::unique_ptr<EVP_MAC_CTX, MacContextFree> context;
};

HmacSha1::HmacSha1(std::span<const unsigned char> key) : state_(std::make_unique<State>()) {
  const std::unique_ptr<EVP_MAC, MacFree> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!hmac) throw Failure("EVP_MAC_fetch: libcrypto has no HMAC");
  state_->context.reset(EVP_MAC_CTX_new(hmac.get()));
  if (!state_->context) throw Failure("EVP_MAC_CTX_new: libcrypto failed");
  char digest[] = "SHA1";
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  Check(EVP_MAC_init(state_->context.get(), key.data(), key.size(), parameters), "EVP_MAC_init");
}

HmacSha1::~HmacSha1() = default;
HmacSha1::HmacSha1(HmacSha1&&) noexcept = default;
HmacSha1& HmacSha1::operator=(HmacSha1&&) noexcept = default;

void HmacSha1::Add(const unsigned char* data, std::size_t size) {
  Check(EVP_MAC_update(state_->context.get(), data, size), "EVP_MAC_update");
}

std::array<unsigned char, HmacSha1::kSize> HmacSha1::Finish() {
  std::array<unsigned char, kSize> code{};
  std::size_t length = 0;
  Check(EVP_MAC_final(state_->context.get(), code.data(), &length, code.size()), "EVP_MAC_final");
  if (length != code.size()) throw Failure("EVP_MAC_final: libcrypto gave a code of another size");
  // Without a key, HMAC starts again with the key it has.
  Check(EVP_MAC_init(state_->context.get(), nullptr, 0, nullptr), "EVP_MAC_init");
  return code;
}

}  // namespace backup
