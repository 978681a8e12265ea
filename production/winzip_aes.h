#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace backup {

// One ZIP entry encrypted with AES-256 as WinZip defines it (AE-2): a random
// 16-byte salt and a 2-byte password verifier stand before the entry's data,
// the data is AES-256 in WinZip's counter mode, and a 10-byte authentication
// code (HMAC-SHA1 of the encrypted data) follows it. The keys come from the
// password and the salt by PBKDF2-HMAC-SHA1 with 1000 iterations. The entry's
// method is then kWinZipAesMethod, its CRC-32 is written as 0, and its extra
// field WinZipAesExtraField names the real compression method.

// The entry's compressed size grows by this much: the header before the data
// and the authentication code after it.
inline constexpr std::uint64_t kWinZipAesOverhead = 18 + 10;
// The method of an encrypted entry, in its local and central headers.
inline constexpr std::uint16_t kWinZipAesMethod = 99;

class WinZipAesEncryptor {
 public:
  // A new random salt. A Failure when the system's cryptography does.
  explicit WinZipAesEncryptor(std::string_view password);
  // A given salt, for the tests' known archives.
  WinZipAesEncryptor(std::string_view password, std::span<const unsigned char, 16> salt);
  ~WinZipAesEncryptor();
  WinZipAesEncryptor(WinZipAesEncryptor&&) noexcept;
  WinZipAesEncryptor& operator=(WinZipAesEncryptor&&) noexcept;

  // The salt and the password verifier: written before the entry's data.
  std::array<unsigned char, 18> Header() const;
  // Encrypts the entry's next bytes in place; pieces of any size, in order.
  void Encrypt(unsigned char* data, std::size_t size);
  // The authentication code of every byte encrypted: written after the data.
  std::array<unsigned char, 10> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class WinZipAesPartDecryptor;

// The reading side, for the archive's read-back. Either Decrypt gives it
// every byte in order, or the data is decrypted in parts elsewhere
// (PartDecryptor) and Authenticate gives it the encrypted bytes in order.
class WinZipAesDecryptor {
 public:
  // `header` is the 18 bytes before the entry's data. A Failure when the
  // password verifier does not match (a wrong password) or the system's
  // cryptography fails.
  WinZipAesDecryptor(std::string_view password, std::span<const unsigned char, 18> header);
  ~WinZipAesDecryptor();
  WinZipAesDecryptor(WinZipAesDecryptor&&) noexcept;
  WinZipAesDecryptor& operator=(WinZipAesDecryptor&&) noexcept;

  // Decrypts the entry's next bytes in place; pieces of any size, in order.
  void Decrypt(unsigned char* data, std::size_t size);
  // Adds the entry's next encrypted bytes to its code without decrypting
  // them; pieces of any size, in order.
  void Authenticate(const unsigned char* data, std::size_t size);
  // A decryptor of parts of this entry's data, with a cipher of its own, so
  // that each thread decrypts the parts it has.
  WinZipAesPartDecryptor PartDecryptor() const;
  // Once every byte is decrypted or authenticated: whether `code`, the 10
  // bytes after the data, is the authentication code of the bytes read.
  bool Authentic(std::span<const unsigned char, 10> code);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Decrypts any part of an entry's data on its own, wherever it begins:
// WinZip's counter mode makes each 16-byte block's key stream from the
// block's number alone. One a thread.
class WinZipAesPartDecryptor {
 public:
  ~WinZipAesPartDecryptor();
  WinZipAesPartDecryptor(WinZipAesPartDecryptor&&) noexcept;
  WinZipAesPartDecryptor& operator=(WinZipAesPartDecryptor&&) noexcept;

  // Decrypts in place the `size` bytes that begin `offset` bytes into the
  // entry's encrypted data (counted from the end of its 18-byte header).
  void DecryptAt(std::uint64_t offset, unsigned char* data, std::size_t size);

 private:
  friend class WinZipAesDecryptor;
  struct State;
  explicit WinZipAesPartDecryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The extra field 0x9901 of an encrypted entry (AE-2, "AE", AES-256), whole:
// its 4-byte header and 7 bytes of data, naming the entry's actual
// compression method (0 stored, 8 deflated).
std::array<unsigned char, 11> WinZipAesExtraField(std::uint16_t actualMethod);

}  // namespace backup
