#include "platform/content_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace backup {
namespace {

template <std::size_t N>
std::string Hex(const std::array<unsigned char, N>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// The bytes of `text`, added in pieces of the given sizes in turn (the last
// size repeated until the text is used up).
ContentDigest::Digests DigestsOf(ContentDigest& digest, const std::string& text,
                                 const std::vector<std::size_t>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t size = std::min(pieces[std::min(i, pieces.size() - 1)], text.size() - at);
    digest.Add(text.data() + at, size);
    at += size;
  }
  return digest.Finish();
}

struct DigestCase {
  const char* name;
  std::string text;
  std::vector<std::size_t> pieces;
  const char* md5;
  const char* sha256;
};

// Known values: RFC 1321 and FIPS 180-2 for "" and "abc"; a million "a" for
// both from the same publications (the SHA-256 one is FIPS 180-2's third
// example), added in pieces that cut across every block size.
const DigestCase kCases[] = {
    {"Nothing",
     "",
     {1},
     "d41d8cd98f00b204e9800998ecf8427e",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc",
     "abc",
     {3},
     "900150983cd24fb0d6963f7d28e17f72",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"AbcByteByByte",
     "abc",
     {1},
     "900150983cd24fb0d6963f7d28e17f72",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"MillionAInOddPieces",
     std::string(1000000, 'a'),
     {1, 63, 65, 4097, 77777},
     "7707d6ae4e027c70eea2a935c2296f21",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(ContentDigestTest, KnownDigestsWhateverThePieces) {
  for (const DigestCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ContentDigest digest;
    const ContentDigest::Digests digests = DigestsOf(digest, c.text, c.pieces);
    EXPECT_EQ(Hex(digests.md5), c.md5);
    EXPECT_EQ(Hex(digests.sha256), c.sha256);
  }
}

// A part's digests must not carry bytes of the part before it.
TEST(ContentDigestTest, FinishStartsAgainFromNothing) {
  ContentDigest digest;
  DigestsOf(digest, std::string(1000000, 'a'), {4096});
  const ContentDigest::Digests digests = DigestsOf(digest, "abc", {2, 1});
  EXPECT_EQ(Hex(digests.md5), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(digests.sha256),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const ContentDigest::Digests empty = digest.Finish();
  EXPECT_EQ(Hex(empty.md5), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace backup
