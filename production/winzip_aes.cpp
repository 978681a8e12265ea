#include "production/winzip_aes.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/archive_cipher.h"
#include "platform/failure.h"

namespace backup {
namespace {

constexpr unsigned kIterations = 1000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kVerifierSize = 2;
constexpr std::size_t kCodeSize = 10;
// The key stream is made this many blocks at a time (64 KiB): one call of the
// system's AES for thousands of blocks, and a piece that stays in the cache
// between the exclusive or and the authentication code.
constexpr std::size_t kBatchBlocks = 4096;
constexpr std::size_t kBatchSize = kBatchBlocks * Aes256BlockCipher::kBlockSize;

using Salt = std::array<unsigned char, kSaltSize>;
using Verifier = std::array<unsigned char, kVerifierSize>;

// PBKDF2's output is the AES key, then the HMAC key, then the verifier.
struct DerivedKeys {
  std::array<unsigned char, kKeySize> aes{};
  std::array<unsigned char, kKeySize> hmac{};
  Verifier verifier{};
};

DerivedKeys Derive(std::string_view password, std::span<const unsigned char, kSaltSize> salt) {
  std::array<unsigned char, 2 * kKeySize + kVerifierSize> bytes{};
  DerivePbkdf2HmacSha1(password, salt, kIterations, bytes);
  DerivedKeys keys;
  std::copy_n(bytes.begin(), kKeySize, keys.aes.begin());
  std::copy_n(bytes.begin() + kKeySize, kKeySize, keys.hmac.begin());
  std::copy_n(bytes.begin() + 2 * kKeySize, kVerifierSize, keys.verifier.begin());
  return keys;
}

Salt RandomSalt() {
  Salt salt{};
  FillRandomBytes(salt);
  return salt;
}

// WinZip's counter mode: block n of the data (from 0) is combined with the
// AES encryption of a 16-byte block holding n + 1 as a little-endian 64-bit
// number in its first eight bytes and zeros in the rest, as the AES code that
// WinZip's documentation names counts. 7-Zip's entries agree past 65,536
// blocks (the tests); the carry into the fifth byte, after 64 GiB, is the
// same shift.
class CounterMode {
 public:
  explicit CounterMode(std::span<const unsigned char, kKeySize> key)
      : cipher_(key), stream_(kBatchSize), used_(kBatchSize) {}

  // Goes on from byte `offset` of the stream, wherever the last piece ended:
  // a block's counter is its number, so any part's key stream is made on
  // its own, from the block that holds its first byte.
  void Seek(std::uint64_t offset) {
    counter_ = offset / Aes256BlockCipher::kBlockSize;
    Refill();
    used_ = static_cast<std::size_t>(offset % Aes256BlockCipher::kBlockSize);
  }

  // Combines the key stream's next `size` bytes with `data`.
  void Apply(unsigned char* data, std::size_t size) {
    while (size > 0) {
      if (used_ == stream_.size()) Refill();
      const std::size_t piece = std::min(size, stream_.size() - used_);
      CombineBytes(data, stream_.data() + used_, piece);
      used_ += piece;
      data += piece;
      size -= piece;
    }
  }

 private:
  void Refill() {
    unsigned char* block = stream_.data();
    for (std::size_t i = 0; i < kBatchBlocks; ++i, block += Aes256BlockCipher::kBlockSize) {
      ++counter_;
      for (std::size_t b = 0; b < 8; ++b) block[b] = static_cast<unsigned char>(counter_ >> 8 * b);
      std::memset(block + 8, 0, 8);
    }
    cipher_.EncryptBlocks(stream_.data(), stream_.data(), kBatchBlocks);
    used_ = 0;
  }

  // Eight bytes at a time: a byte-wise loop would be the slowest step.
  static void CombineBytes(unsigned char* data, const unsigned char* stream, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, data + i, 8);
      std::memcpy(&b, stream + i, 8);
      a ^= b;
      std::memcpy(data + i, &a, 8);
    }
    for (; i < size; ++i) data[i] ^= stream[i];
  }

  Aes256BlockCipher cipher_;
  std::vector<unsigned char> stream_;
  std::size_t used_;
  std::uint64_t counter_ = 0;
};

std::array<unsigned char, kCodeSize> Truncated(
    const std::array<unsigned char, HmacSha1::kSize>& code) {
  std::array<unsigned char, kCodeSize> truncated{};
  std::copy_n(code.begin(), kCodeSize, truncated.begin());
  return truncated;
}

// Both passes over the data, the key stream's and the code's, a batch at a
// time while it is in the cache.
template <typename Step>
void InBatches(unsigned char* data, std::size_t size, Step step) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kBatchSize);
    step(data, piece);
    data += piece;
    size -= piece;
  }
}

}  // namespace

struct WinZipAesEncryptor::State {
  State(const DerivedKeys& keys, std::span<const unsigned char, kSaltSize> givenSalt)
      : stream(keys.aes), code(keys.hmac), verifier(keys.verifier) {
    std::copy(givenSalt.begin(), givenSalt.end(), salt.begin());
  }
  CounterMode stream;
  HmacSha1 code;
  Salt salt{};
  Verifier verifier;
};

WinZipAesEncryptor::WinZipAesEncryptor(std::string_view password)
    : WinZipAesEncryptor(password, RandomSalt()) {}

WinZipAesEncryptor::WinZipAesEncryptor(std::string_view password,
                                       std::span<const unsigned char, 16> salt)
    : state_(std::make_unique<State>(Derive(password, salt), salt)) {}

WinZipAesEncryptor::~WinZipAesEncryptor() = default;
WinZipAesEncryptor::WinZipAesEncryptor(WinZipAesEncryptor&&) noexcept = default;
WinZipAesEncryptor& WinZipAesEncryptor::operator=(WinZipAesEncryptor&&) noexcept = default;

std::array<unsigned char, 18> WinZipAesEncryptor::Header() const {
  std::array<unsigned char, 18> header{};
  std::copy(state_->salt.begin(), state_->salt.end(), header.begin());
  std::copy(state_->verifier.begin(), state_->verifier.end(), header.begin() + kSaltSize);
  return header;
}

void WinZipAesEncryptor::Encrypt(unsigned char* data, std::size_t size) {
  // The code is over the encrypted bytes.
  InBatches(data, size, [this](unsigned char* piece, std::size_t length) {
    state_->stream.Apply(piece, length);
    state_->code.Add(piece, length);
  });
}

std::array<unsigned char, 10> WinZipAesEncryptor::Finish() {
  return Truncated(state_->code.Finish());
}

struct WinZipAesDecryptor::State {
  explicit State(const DerivedKeys& keys) : aesKey(keys.aes), stream(keys.aes), code(keys.hmac) {}
  std::array<unsigned char, kKeySize> aesKey;
  CounterMode stream;
  HmacSha1 code;
};

struct WinZipAesPartDecryptor::State {
  explicit State(std::span<const unsigned char, kKeySize> key) : stream(key) {}
  CounterMode stream;
};

namespace {

DerivedKeys VerifiedKeys(std::string_view password, std::span<const unsigned char, 18> header) {
  const DerivedKeys keys = Derive(password, header.first<kSaltSize>());
  if (!std::equal(keys.verifier.begin(), keys.verifier.end(), header.begin() + kSaltSize)) {
    throw Failure("the password is not the encrypted entry's (its verification value differs)");
  }
  return keys;
}

}  // namespace

WinZipAesDecryptor::WinZipAesDecryptor(std::string_view password,
                                       std::span<const unsigned char, 18> header)
    : state_(std::make_unique<State>(VerifiedKeys(password, header))) {}

WinZipAesDecryptor::~WinZipAesDecryptor() = default;
WinZipAesDecryptor::WinZipAesDecryptor(WinZipAesDecryptor&&) noexcept = default;
WinZipAesDecryptor& WinZipAesDecryptor::operator=(WinZipAesDecryptor&&) noexcept = default;

void WinZipAesDecryptor::Decrypt(unsigned char* data, std::size_t size) {
  InBatches(data, size, [this](unsigned char* piece, std::size_t length) {
    state_->code.Add(piece, length);
    state_->stream.Apply(piece, length);
  });
}

void WinZipAesDecryptor::Authenticate(const unsigned char* data, std::size_t size) {
  state_->code.Add(data, size);
}

WinZipAesPartDecryptor WinZipAesDecryptor::PartDecryptor() const {
  return WinZipAesPartDecryptor(std::make_unique<WinZipAesPartDecryptor::State>(state_->aesKey));
}

WinZipAesPartDecryptor::WinZipAesPartDecryptor(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
WinZipAesPartDecryptor::~WinZipAesPartDecryptor() = default;
WinZipAesPartDecryptor::WinZipAesPartDecryptor(WinZipAesPartDecryptor&&) noexcept = default;
WinZipAesPartDecryptor& WinZipAesPartDecryptor::operator=(WinZipAesPartDecryptor&&) noexcept =
    default;

void WinZipAesPartDecryptor::DecryptAt(std::uint64_t offset, unsigned char* data,
                                       std::size_t size) {
  state_->stream.Seek(offset);
  state_->stream.Apply(data, size);
}

bool WinZipAesDecryptor::Authentic(std::span<const unsigned char, 10> code) {
  const std::array<unsigned char, kCodeSize> expected = Truncated(state_->code.Finish());
  // Every byte compared, whichever differs.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < kCodeSize; ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ code[i]);
  return difference == 0;
}

std::array<unsigned char, 11> WinZipAesExtraField(std::uint16_t actualMethod) {
  // Little-endian: the header ID 0x9901 and the data's size (7), the vendor
  // version (2: AE-2), the vendor ID "AE", the strength (3: AES-256), and
  // the method.
  std::array<unsigned char, 11> field = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3};
  field[9] = static_cast<unsigned char>(actualMethod & 0xFF);
  field[10] = static_cast<unsigned char>(actualMethod >> 8);
  return field;
}

}  // namespace backup
