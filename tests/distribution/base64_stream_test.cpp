#include "distribution/mail/base64_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "distribution/mail_encoding.h"
#include "tests/distribution/failing_read_platform.h"

namespace backup {
namespace {

constexpr const char* kZip = "D:\\Backup\\Sales_Mon.zip";

// The bytes as a mail carries them: base64 cut into 76-character lines,
// built the plain way from the one-line encoder.
std::string ReferenceLines(const std::string& bytes) {
  const std::string encoded = Base64(bytes);
  std::string lines;
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    if (at != 0) lines += "\r\n";
    lines += encoded.substr(at, 76);
  }
  return lines;
}

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

class Base64StreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<Base64Stream> Open(const std::string& content) {
    platform.AddFile(kZip, content);
    return std::make_unique<Base64Stream>(std::make_unique<AttachmentStream>(platform, kZip));
  }

  static std::optional<std::string> ReadAll(Base64Stream& stream, std::size_t piece) {
    std::string text;
    std::string buffer(piece, '\0');
    for (;;) {
      const std::optional<std::size_t> count = stream.Read(buffer.data(), buffer.size());
      if (!count) return std::nullopt;
      if (*count == 0) return text;
      text.append(buffer, 0, *count);
    }
  }

  testing::FailingReadPlatform platform;
};

// Sizes around the line (57 bytes) and the block (1024 lines) boundaries.
TEST_F(Base64StreamTest, GivesExactlyTheLinesItAnnounces) {
  for (const std::size_t size :
       {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 58367u, 58368u, 58369u, 200000u}) {
    const std::string bytes = Bytes(size);
    const std::unique_ptr<Base64Stream> stream = Open(bytes);
    const std::string expected = ReferenceLines(bytes);
    EXPECT_EQ(stream->length(), expected.size()) << size;
    EXPECT_EQ(Base64LinesLength(size), expected.size()) << size;
    for (const std::size_t piece : {1u, 1000u, 65536u}) {
      ASSERT_TRUE(stream->Rewind());
      EXPECT_TRUE(ReadAll(*stream, piece) == expected) << size << " bytes in pieces of " << piece;
    }
  }
}

TEST_F(Base64StreamTest, RewindAfterPartOfTheTextStartsAgain) {
  const std::string bytes = Bytes(150000);
  const std::unique_ptr<Base64Stream> stream = Open(bytes);
  std::string buffer(5000, '\0');
  ASSERT_TRUE(stream->Read(buffer.data(), buffer.size()).has_value());
  ASSERT_TRUE(stream->Rewind());
  EXPECT_TRUE(ReadAll(*stream, 4096) == ReferenceLines(bytes));
}

TEST_F(Base64StreamTest, ReadFailureIsAnErrorNotAShorterText) {
  platform.FailReadingAfter(kZip, 70000);
  const std::unique_ptr<Base64Stream> stream = Open(Bytes(200000));
  EXPECT_EQ(ReadAll(*stream, 4096), std::nullopt);
}

}  // namespace
}  // namespace backup
