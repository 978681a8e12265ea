#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace backup {

// The cryptographic primitives that the encrypted archive is built from. Each
// system provides them with its own cryptography (OpenSSL's libcrypto, Windows'
// CNG), so none is written here. Every failure of the system's cryptography is
// a Failure naming the call.

// Fills `bytes` from the system's cryptographic random generator.
void FillRandomBytes(std::span<unsigned char> bytes);

// PBKDF2 (RFC 8018) with HMAC-SHA1 as its pseudorandom function: `key.size()`
// bytes derived from the password's bytes and the salt.
void DerivePbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                          unsigned iterations, std::span<unsigned char> key);

// AES-256 encryption of whole 16-byte blocks with one key, each block on its
// own (ECB, no padding): the key stream of a counter mode is made from many
// counter blocks in one call.
class Aes256BlockCipher {
 public:
  static constexpr std::size_t kBlockSize = 16;

  explicit Aes256BlockCipher(std::span<const unsigned char, 32> key);
  ~Aes256BlockCipher();
  Aes256BlockCipher(Aes256BlockCipher&&) noexcept;
  Aes256BlockCipher& operator=(Aes256BlockCipher&&) noexcept;

  // Encrypts `blocks` blocks from `in` into `out`; the two may be the same
  // bytes, but must not overlap otherwise.
  void EncryptBlocks(const unsigned char* in, unsigned char* out, std::size_t blocks);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// HMAC-SHA1 (RFC 2104) of bytes given in pieces, with one key.
class HmacSha1 {
 public:
  static constexpr std::size_t kSize = 20;

  explicit HmacSha1(std::span<const unsigned char> key);
  ~HmacSha1();
  HmacSha1(HmacSha1&&) noexcept;
  HmacSha1& operator=(HmacSha1&&) noexcept;

  void Add(const unsigned char* data, std::size_t size);
  // The code of every byte added since it was made or last finished; it then
  // starts again from nothing, with the same key.
  std::array<unsigned char, kSize> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace backup
