#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace backup {

// The MD5 and the SHA-256 of bytes given in pieces: the digests that the
// storage services check a request's body against (Content-MD5, and the
// payload hash of an AWS signature). Each system computes them with its own
// cryptography (OpenSSL's libcrypto, Windows' CNG), so none is written here.
class ContentDigest {
 public:
  struct Digests {
    std::array<unsigned char, 16> md5{};
    std::array<unsigned char, 32> sha256{};
  };

  // A failure when the system cannot provide either algorithm.
  ContentDigest();
  ~ContentDigest();
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;

  void Add(const char* data, std::size_t size);
  // The digests of every byte added since it was made or last finished; it
  // then starts again from nothing.
  Digests Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace backup
