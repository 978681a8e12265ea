#include "production/winzip_aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/support/test_folders.h"

#ifndef _WIN32
#include "platform/system_platform.h"
#endif

namespace backup {
namespace {

using testing::FailureText;
using testing::VariedBytes;
using Bytes = std::vector<unsigned char>;

// Test passwords only: none is shown in a failure's message.
constexpr const char* kPassword = "correct horse battery staple";
constexpr std::array<unsigned char, 16> kSalt = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The entry as it stands in the archive: header, encrypted data, code. The
// data is encrypted in pieces of the given sizes in turn (the last repeated).
Bytes EncryptedEntry(WinZipAesEncryptor& encryptor, Bytes data,
                     const std::vector<std::size_t>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t size = std::min(pieces[std::min(i, pieces.size() - 1)], data.size() - at);
    encryptor.Encrypt(data.data() + at, size);
    at += size;
  }
  Bytes entry;
  const std::array<unsigned char, 18> header = encryptor.Header();
  const std::array<unsigned char, 10> code = encryptor.Finish();
  entry.insert(entry.end(), header.begin(), header.end());
  entry.insert(entry.end(), data.begin(), data.end());
  entry.insert(entry.end(), code.begin(), code.end());
  return entry;
}

struct Opened {
  Bytes data;
  bool authentic = false;
};

// Opens an entry as EncryptedEntry lays it out, decrypting in pieces.
Opened OpenEntry(const std::string& password, const Bytes& entry,
                 const std::vector<std::size_t>& pieces) {
  const std::size_t header = 18;
  const std::size_t code = 10;
  EXPECT_GE(entry.size(), header + code);
  WinZipAesDecryptor decryptor(password, std::span<const unsigned char, 18>(entry.data(), header));
  Opened opened{Bytes(entry.begin() + header, entry.end() - code)};
  std::size_t at = 0;
  for (std::size_t i = 0; at < opened.data.size(); ++i) {
    const std::size_t size =
        std::min(pieces[std::min(i, pieces.size() - 1)], opened.data.size() - at);
    decryptor.Decrypt(opened.data.data() + at, size);
    at += size;
  }
  opened.authentic = decryptor.Authentic(
      std::span<const unsigned char, 10>(entry.data() + entry.size() - code, code));
  return opened;
}

struct RoundTripCase {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> encryptPieces;
  std::vector<std::size_t> decryptPieces;
};

// Sizes around the AES block (16 bytes) and around the key stream's batches
// (64 KiB), in pieces that fall across both on each side differently.
const RoundTripCase kRoundTrips[] = {
    {"Empty", 0, {1}, {1}},
    {"OneByte", 1, {1}, {1}},
    {"LessThanABlock", 15, {15}, {1}},
    {"OneBlock", 16, {16}, {3, 13}},
    {"JustOverABlock", 17, {1, 16}, {17}},
    {"ManyBlocksByteByByte", 1000, {1}, {1000}},
    {"OneBatch", 65536, {65536}, {4097}},
    {"AcrossBatchesInOddPieces", 300001, {1, 15, 17, 65535, 65537, 3}, {99999, 7}},
    {"AcrossBatchesInOneCall", 300001, {300001}, {65536, 1}},
};

TEST(WinZipAesTest, RoundTripWhateverThePieces) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    const Bytes plain = FromText(VariedBytes(c.size));
    WinZipAesEncryptor inPieces(kPassword, kSalt);
    const Bytes entry = EncryptedEntry(inPieces, plain, c.encryptPieces);
    ASSERT_EQ(entry.size(), plain.size() + kWinZipAesOverhead);
    // The pieces change nothing in the entry: the key stream goes on where
    // the last piece ended.
    WinZipAesEncryptor whole(kPassword, kSalt);
    EXPECT_TRUE(entry == EncryptedEntry(whole, plain, {std::max<std::size_t>(c.size, 1)}));
    if (c.size >= 16) {
      EXPECT_FALSE(std::equal(plain.begin(), plain.end(), entry.begin() + 18));
    }
    const Opened opened = OpenEntry(kPassword, entry, c.decryptPieces);
    EXPECT_TRUE(opened.data == plain);
    EXPECT_TRUE(opened.authentic);
  }
}

TEST(WinZipAesTest, HeaderIsTheSaltAndTheVerifier) {
  WinZipAesEncryptor given(kPassword, kSalt);
  const std::array<unsigned char, 18> header = given.Header();
  EXPECT_TRUE(std::equal(kSalt.begin(), kSalt.end(), header.begin()));
  // Two encryptors of one password get salts of their own.
  WinZipAesEncryptor first(kPassword);
  WinZipAesEncryptor second(kPassword);
  EXPECT_NE(first.Header(), second.Header());
}

TEST(WinZipAesTest, WrongPasswordIsRefusedByTheVerifier) {
  WinZipAesEncryptor encryptor(kPassword, kSalt);
  const std::array<unsigned char, 18> header = encryptor.Header();
  for (const char* wrong : {"correct horse battery stapler", "", "Correct horse battery staple"}) {
    SCOPED_TRACE(std::string("wrong password of ") + std::to_string(std::string(wrong).size()) +
                 " bytes");
    EXPECT_EQ(FailureText([&] { WinZipAesDecryptor decryptor(wrong, header); }),
              "the password is not the encrypted entry's (its verification value differs)");
  }
}

struct TamperCase {
  const char* name;
  std::ptrdiff_t flippedByte;  // from the entry's start, or from its end when negative
  bool shortened;              // the last data byte left out
};

const TamperCase kTampered[] = {
    {"FirstDataByte", 18, false}, {"LastDataByte", -11, false},  {"FirstCodeByte", -10, false},
    {"LastCodeByte", -1, false},  {"DataOneByteShort", 0, true},
};

Bytes Tampered(Bytes entry, const TamperCase& c) {
  if (c.shortened) {
    entry.erase(entry.end() - 11);
  } else {
    const std::ptrdiff_t at = c.flippedByte >= 0
                                  ? c.flippedByte
                                  : static_cast<std::ptrdiff_t>(entry.size()) + c.flippedByte;
    entry[static_cast<std::size_t>(at)] ^= 0x01;
  }
  return entry;
}

TEST(WinZipAesTest, ChangedEntryIsNotAuthentic) {
  const Bytes plain = FromText(VariedBytes(70000));
  WinZipAesEncryptor encryptor(kPassword, kSalt);
  const Bytes entry = EncryptedEntry(encryptor, plain, {4096});
  for (const TamperCase& c : kTampered) {
    SCOPED_TRACE(c.name);
    const Bytes changed = Tampered(entry, c);
    EXPECT_FALSE(OpenEntry(kPassword, changed, {1000}).authentic);
  }
}

struct PartCase {
  const char* name;
  std::size_t offset;
  std::size_t size;
};

// Parts that begin on an AES block's boundary and off it, and that cross
// the key stream's 64 KiB batches, taken out of order by one decryptor.
const PartCase kParts[] = {
    {"AtTheStart", 0, 1000},
    {"InTheFirstBlock", 15, 2},
    {"OnTheSecondBlock", 16, 16},
    {"JustPastABlock", 17, 100000},
    {"OnABatchBoundary", 65536, 70000},
    {"JustBeforeABatchBoundary", 65535, 3},
    {"ToTheEnd", 299985, 16},
    {"AtTheStartAgain", 0, 17},
    {"OneByteOnItsOwn", 262143, 1},
};

TEST(WinZipAesTest, PartDecryptedAtItsOffsetIsThePlainBytesThere) {
  const Bytes plain = FromText(VariedBytes(300001));
  WinZipAesEncryptor encryptor(kPassword, kSalt);
  const Bytes entry = EncryptedEntry(encryptor, plain, {plain.size()});
  const auto data = entry.begin() + 18;
  WinZipAesDecryptor decryptor(kPassword,
                               std::span<const unsigned char, 18>(entry.data(), std::size_t{18}));
  WinZipAesPartDecryptor parts = decryptor.PartDecryptor();
  for (const PartCase& c : kParts) {
    SCOPED_TRACE(c.name);
    const auto from = static_cast<std::ptrdiff_t>(c.offset);
    const auto to = static_cast<std::ptrdiff_t>(c.offset + c.size);
    Bytes part(data + from, data + to);
    parts.DecryptAt(c.offset, part.data(), part.size());
    EXPECT_TRUE(part == Bytes(plain.begin() + from, plain.begin() + to));
  }
}

// Whether the code of the entry's encrypted bytes, given apart from their
// decryption in pieces of 1000, is the one that follows them.
bool AuthenticWithoutDecrypting(const Bytes& entry) {
  WinZipAesDecryptor decryptor(kPassword,
                               std::span<const unsigned char, 18>(entry.data(), std::size_t{18}));
  const std::size_t dataBytes = entry.size() - kWinZipAesOverhead;
  for (std::size_t at = 0; at < dataBytes; at += 1000)
    decryptor.Authenticate(entry.data() + 18 + at, std::min<std::size_t>(1000, dataBytes - at));
  return decryptor.Authentic(
      std::span<const unsigned char, 10>(entry.data() + entry.size() - 10, std::size_t{10}));
}

TEST(WinZipAesTest, CodeOfTheEncryptedBytesAloneAuthenticates) {
  const Bytes plain = FromText(VariedBytes(70000));
  WinZipAesEncryptor encryptor(kPassword, kSalt);
  const Bytes entry = EncryptedEntry(encryptor, plain, {4096});
  EXPECT_TRUE(AuthenticWithoutDecrypting(entry));
  for (const TamperCase& c : kTampered) {
    SCOPED_TRACE(c.name);
    const Bytes changed = Tampered(entry, c);
    EXPECT_FALSE(AuthenticWithoutDecrypting(changed));
  }
}

TEST(WinZipAesTest, ExtraFieldNamesAe2Aes256AndTheActualMethod) {
  const std::array<unsigned char, 11> deflated = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 8, 0};
  const std::array<unsigned char, 11> stored = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 0, 0};
  const std::array<unsigned char, 11> highByte = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 0x34, 0x12};
  EXPECT_EQ(WinZipAesExtraField(8), deflated);
  EXPECT_EQ(WinZipAesExtraField(0), stored);
  EXPECT_EQ(WinZipAesExtraField(0x1234), highByte);
}

// The local header and data of a stored 67-byte entry that 7-Zip wrote
// (`7zz a -tzip -mx0 -mem=AES256`), AE-2, its password "fixture-password":
// five AES blocks, the last one partial.
constexpr const char* kFixturePassword = "fixture-password";
const Bytes kSevenZipEntry = {
    0x50, 0x4b, 0x03, 0x04, 0x33, 0x00, 0x01, 0x00, 0x63, 0x00, 0x9a, 0x71, 0x23, 0x5e, 0x00, 0x00,
    0x00, 0x00, 0x5f, 0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00, 0x05, 0x00, 0x0b, 0x00, 0x65, 0x2e,
    0x74, 0x78, 0x74, 0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 0x41, 0x45, 0x03, 0x00, 0x00, 0x35, 0x4e,
    0x6d, 0x45, 0x00, 0xfe, 0x3d, 0x74, 0x12, 0x0b, 0x43, 0x5c, 0xdc, 0x11, 0x31, 0xf3, 0x03, 0xd0,
    0x97, 0x14, 0x20, 0xeb, 0x24, 0x33, 0x62, 0x0f, 0x11, 0xa9, 0x38, 0xa2, 0x03, 0xc6, 0x14, 0xb9,
    0xe6, 0x9b, 0xb3, 0x65, 0xdd, 0x8a, 0xf7, 0x93, 0x17, 0x4c, 0x6a, 0x9c, 0x17, 0xa1, 0x17, 0xe1,
    0x99, 0x86, 0x21, 0xb5, 0x6a, 0x34, 0xd3, 0xf7, 0x43, 0xdc, 0xa3, 0x75, 0xcf, 0x1b, 0xb8, 0xfe,
    0xb3, 0xfc, 0x87, 0x6f, 0xbe, 0x6f, 0x38, 0x14, 0xfb, 0xce, 0xfe, 0xdb, 0xe9, 0x02, 0x85, 0x7a,
    0x0c, 0x18, 0xc7, 0xbf, 0xe0, 0xd1, 0xe8, 0x81, 0x1b, 0x9e, 0xc1, 0xe1, 0xb7,
};

std::uint32_t Little(const Bytes& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes.at(at + i);
  return value;
}

struct LocalEntry {
  std::uint32_t method = 0;
  std::uint32_t crc = 0;
  Bytes extra;
  Bytes data;  // header, encrypted data and code
};

// The first entry of a ZIP whose local header holds its sizes.
LocalEntry FirstEntry(const Bytes& zip) {
  LocalEntry entry;
  EXPECT_EQ(Little(zip, 0, 4), 0x04034b50u);
  entry.method = Little(zip, 8, 2);
  entry.crc = Little(zip, 14, 4);
  const std::size_t compressed = Little(zip, 18, 4);
  const std::size_t name = Little(zip, 26, 2);
  const std::size_t extra = Little(zip, 28, 2);
  const auto start = zip.begin() + 30 + static_cast<std::ptrdiff_t>(name);
  entry.extra.assign(start, start + static_cast<std::ptrdiff_t>(extra));
  const auto data = start + static_cast<std::ptrdiff_t>(extra);
  entry.data.assign(data, data + static_cast<std::ptrdiff_t>(compressed));
  return entry;
}

TEST(WinZipAesTest, OpensTheEntryOfSevenZip) {
  const LocalEntry entry = FirstEntry(kSevenZipEntry);
  EXPECT_EQ(entry.method, kWinZipAesMethod);
  EXPECT_EQ(entry.crc, 0u);
  const std::array<unsigned char, 11> stored = WinZipAesExtraField(0);
  EXPECT_TRUE(entry.extra == Bytes(stored.begin(), stored.end()));
  const Opened opened = OpenEntry(kFixturePassword, entry.data, {5, 64});
  EXPECT_EQ(std::string(opened.data.begin(), opened.data.end()),
            "Seventy bytes, five AES blocks: the counter runs from one to five.\n");
  EXPECT_TRUE(opened.authentic);
}

#ifndef _WIN32

void PutLittle(Bytes& bytes, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    bytes.push_back(static_cast<unsigned char>(value >> 8 * i));
}

// A ZIP of one stored entry encrypted by WinZipAesEncryptor, as small as the
// readers take it: local header, entry, central directory, its end.
Bytes StoredZip(const std::string& name, const Bytes& plain, const Bytes& encryptedEntry) {
  const std::array<unsigned char, 11> extra = WinZipAesExtraField(0);
  const auto header = [&](bool central) {
    Bytes bytes;
    PutLittle(bytes, central ? 0x02014b50 : 0x04034b50, 4);
    if (central) PutLittle(bytes, 51, 2);  // made by: version 5.1
    PutLittle(bytes, 51, 2);               // needed: 5.1, AES
    PutLittle(bytes, 1, 2);                // encrypted
    PutLittle(bytes, kWinZipAesMethod, 2);
    PutLittle(bytes, 0x5e23719a, 4);  // 2027-01-03 14:12
    PutLittle(bytes, 0, 4);           // CRC-32: none in AE-2
    PutLittle(bytes, static_cast<std::uint32_t>(encryptedEntry.size()), 4);
    PutLittle(bytes, static_cast<std::uint32_t>(plain.size()), 4);
    PutLittle(bytes, static_cast<std::uint32_t>(name.size()), 2);
    PutLittle(bytes, static_cast<std::uint32_t>(extra.size()), 2);
    if (central) {
      PutLittle(bytes, 0, 2);  // comment
      PutLittle(bytes, 0, 2);  // disk
      PutLittle(bytes, 0, 2);  // internal attributes
      PutLittle(bytes, 0, 4);  // external attributes
      PutLittle(bytes, 0, 4);  // the local header's offset
    }
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    return bytes;
  };
  Bytes zip = header(false);
  zip.insert(zip.end(), encryptedEntry.begin(), encryptedEntry.end());
  const std::size_t centralAt = zip.size();
  const Bytes central = header(true);
  zip.insert(zip.end(), central.begin(), central.end());
  PutLittle(zip, 0x06054b50, 4);
  PutLittle(zip, 0, 4);  // this disk, the central directory's disk
  PutLittle(zip, 1, 2);
  PutLittle(zip, 1, 2);
  PutLittle(zip, static_cast<std::uint32_t>(central.size()), 4);
  PutLittle(zip, static_cast<std::uint32_t>(centralAt), 4);
  PutLittle(zip, 0, 2);
  return zip;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real readers, on Linux, with the password on standard input only.
class WinZipAesReadersTest : public ::testing::Test {
 protected:
  CommandResult Run(const std::string& program, std::vector<std::string> arguments,
                    const std::string& input) {
    Command command;
    command.program = program;
    command.arguments = std::move(arguments);
    command.standardInput = input;
    // 7-Zip reads the password in the locale's character set.
    command.extraEnvironment = {{"LC_ALL", "C.UTF-8"}};
    return platform_.RunCommand(command, true);
  }

  testing::TempFolder folder_;
  SystemPlatform platform_{"/"};
  // Over 65,536 blocks, so that the counter carries into its third byte, and
  // ending in a partial block.
  const Bytes plain_ = FromText(VariedBytes(1024 * 1024 + 4099));
};

TEST_F(WinZipAesReadersTest, OpensWhatSevenZipEncrypts) {
  const std::filesystem::path file = folder_.Path() / "Sales.bak";
  const std::filesystem::path zip = folder_.Path() / "Sales.zip";
  WriteFile(file, plain_);
  const CommandResult made =
      Run("7zz", {"a", "-tzip", "-mx0", "-mem=AES256", "-p", zip.string(), file.string()},
          std::string(kPassword) + "\n");
  ASSERT_EQ(made.status, 0) << made.output;
  const LocalEntry entry = FirstEntry(ReadFile(zip));
  ASSERT_EQ(entry.method, kWinZipAesMethod);
  const Opened opened = OpenEntry(kPassword, entry.data, {65537, 3});
  EXPECT_TRUE(opened.data == plain_);
  EXPECT_TRUE(opened.authentic);
}

// A password beyond ASCII is its UTF-8 bytes, as the readers take it.
TEST_F(WinZipAesReadersTest, SevenZipAndBsdtarOpenWhatIsEncryptedHere) {
  struct Case {
    std::string set;
    std::string password;
  };
  const Case cases[] = {{"ascii", kPassword}, {"utf8", "p\xC3\xA4ssw\xC3\xB6rter gro\xC3\x9F"}};
  for (const auto& [set, password] : cases) {
    SCOPED_TRACE(set + " password");
    const std::filesystem::path zip = folder_.Path() / (set + ".zip");
    WinZipAesEncryptor encryptor(password);
    WriteFile(zip, StoredZip("Sales.bak", plain_, EncryptedEntry(encryptor, plain_, {4097, 1})));
    const std::string input = password + "\n";

    const CommandResult tested = Run("7zz", {"t", zip.string()}, input);
    EXPECT_EQ(tested.status, 0) << tested.output;
    const std::filesystem::path bySevenZip = folder_.Path() / (set + "-7zz");
    const CommandResult extracted =
        Run("7zz", {"x", "-y", "-o" + bySevenZip.string(), zip.string()}, input);
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_TRUE(ReadFile(bySevenZip / "Sales.bak") == plain_);

    // bsdtar asks the terminal for the passphrase, and standard input only
    // when there is none: setsid leaves it without one.
    const std::filesystem::path byBsdtar = folder_.Path() / (set + "-bsdtar");
    std::filesystem::create_directory(byBsdtar);
    const CommandResult bsdtar =
        Run("setsid", {"-w", "bsdtar", "-x", "-C", byBsdtar.string(), "-f", zip.string()}, input);
    EXPECT_EQ(bsdtar.status, 0) << bsdtar.output;
    EXPECT_TRUE(ReadFile(byBsdtar / "Sales.bak") == plain_);
  }
}

// The readers do check the code: one changed byte of the data and 7-Zip
// reports the entry broken.
TEST_F(WinZipAesReadersTest, SevenZipRefusesAChangedEntry) {
  const std::filesystem::path zip = folder_.Path() / "Sales_Mon.zip";
  WinZipAesEncryptor encryptor(kPassword);
  Bytes entry = EncryptedEntry(encryptor, plain_, {plain_.size()});
  entry[1000] ^= 0x80;
  WriteFile(zip, StoredZip("Sales.bak", plain_, entry));
  EXPECT_NE(Run("7zz", {"t", zip.string()}, std::string(kPassword) + "\n").status, 0);
}

#endif

}  // namespace
}  // namespace backup
