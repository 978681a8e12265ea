#include "platform/archive_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace backup {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

template <typename Range>
std::string Hex(const Range& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

Bytes Repeated(unsigned char byte, std::size_t count) { return Bytes(count, byte); }

struct Pbkdf2Case {
  const char* name;
  std::string password;
  std::string salt;
  unsigned iterations;
  const char* key;
};

// RFC 6070's test vectors (all but the one of 16,777,216 iterations), NUL
// bytes in the password and the salt among them.
const Pbkdf2Case kPbkdf2Cases[] = {
    {"OneIteration", "password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
    {"TwoIterations", "password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
    {"ManyIterations", "password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
    {"KeyLongerThanOneDigest", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt",
     4096, "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {"NulBytes", std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
     "56fa6aa75548099dcc37d7f03425e0c3"},
};

TEST(ArchiveCipherTest, Pbkdf2HmacSha1GivesThePublishedKeys) {
  for (const Pbkdf2Case& c : kPbkdf2Cases) {
    SCOPED_TRACE(c.name);
    Bytes key(std::string(c.key).size() / 2);
    DerivePbkdf2HmacSha1(c.password, FromText(c.salt), c.iterations, key);
    EXPECT_EQ(Hex(key), c.key);
  }
}

struct HmacCase {
  const char* name;
  Bytes key;
  Bytes data;
  const char* code;
};

// RFC 2202's test vectors for HMAC-SHA1, keys longer than SHA-1's 64-byte
// block among them.
const HmacCase kHmacCases[] = {
    {"ShortData", Repeated(0x0b, 20), FromText("Hi There"),
     "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"ShortKey", FromText("Jefe"), FromText("what do ya want for nothing?"),
     "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {"FiftyBytes", Repeated(0xaa, 20), Repeated(0xdd, 50),
     "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {"CountingKey", FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
     Repeated(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {"KeyLongerThanABlock", Repeated(0xaa, 80),
     FromText("Test Using Larger Than Block-Size Key - Hash Key First"),
     "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {"KeyAndDataLongerThanABlock", Repeated(0xaa, 80),
     FromText("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
     "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
};

TEST(ArchiveCipherTest, HmacSha1GivesThePublishedCodesWhateverThePieces) {
  for (const HmacCase& c : kHmacCases) {
    for (std::size_t piece : {c.data.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      HmacSha1 hmac(c.key);
      for (std::size_t at = 0; at < c.data.size(); at += piece) {
        hmac.Add(c.data.data() + at, std::min(piece, c.data.size() - at));
      }
      EXPECT_EQ(Hex(hmac.Finish()), c.code);
    }
  }
}

// An entry's code must not carry bytes of the one before it, and must keep
// the key.
TEST(ArchiveCipherTest, HmacSha1StartsAgainWithTheSameKeyOnceFinished) {
  const HmacCase& c = kHmacCases[1];
  HmacSha1 hmac(c.key);
  const Bytes other = Repeated(0x5a, 1000);
  hmac.Add(other.data(), other.size());
  hmac.Finish();
  hmac.Add(c.data.data(), c.data.size());
  EXPECT_EQ(Hex(hmac.Finish()), c.code);
}

struct AesCase {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197's AES-256 example (appendix C.3) and NIST SP 800-38A's four
// ECB-AES256 blocks (F.1.5), these in one call.
const AesCase kAesCases[] = {
    {"OneBlock", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"FourBlocks", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

TEST(ArchiveCipherTest, Aes256GivesThePublishedBlocksInPlaceOrNot) {
  for (const AesCase& c : kAesCases) {
    SCOPED_TRACE(c.name);
    const Bytes key = FromHex(c.key);
    Aes256BlockCipher aes(std::span<const unsigned char, 32>(key.data(), 32));
    const Bytes plain = FromHex(c.plain);
    const std::size_t blocks = plain.size() / Aes256BlockCipher::kBlockSize;
    Bytes out(plain.size());
    aes.EncryptBlocks(plain.data(), out.data(), blocks);
    EXPECT_EQ(Hex(out), c.cipher);
    Bytes inPlace = plain;
    aes.EncryptBlocks(inPlace.data(), inPlace.data(), blocks);
    EXPECT_EQ(Hex(inPlace), c.cipher);
  }
}

// Many blocks in one call are each the block's own encryption: nothing is
// chained from one block to the next.
TEST(ArchiveCipherTest, Aes256EncryptsEachOfManyBlocksOnItsOwn) {
  const AesCase& c = kAesCases[0];
  const Bytes key = FromHex(c.key);
  Aes256BlockCipher aes(std::span<const unsigned char, 32>(key.data(), 32));
  const Bytes block = FromHex(c.plain);
  Bytes blocks;
  for (int i = 0; i < 5000; ++i) blocks.insert(blocks.end(), block.begin(), block.end());
  aes.EncryptBlocks(blocks.data(), blocks.data(), 5000);
  for (std::size_t at = 0; at < blocks.size(); at += Aes256BlockCipher::kBlockSize) {
    ASSERT_EQ(Hex(Bytes(&blocks[at], &blocks[at] + 16)), c.cipher) << at;
  }
}

TEST(ArchiveCipherTest, RandomBytesDifferFromFillToFill) {
  std::array<unsigned char, 32> first{};
  std::array<unsigned char, 32> second{};
  FillRandomBytes(first);
  FillRandomBytes(second);
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<unsigned char, 32>{}));
}

}  // namespace
}  // namespace backup
