#include "distribution/mail/attachment_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/distribution/failing_read_platform.h"

namespace backup {
namespace {

constexpr const char* kZip = "D:\\Backup\\Sales_Mon.zip";

class AttachmentStreamTest : public ::testing::Test {
 protected:
  // Reads the stream to its end in pieces of `piece` bytes; nothing when it
  // reports an error.
  static std::optional<std::string> ReadAll(AttachmentStream& stream, std::size_t piece = 3) {
    std::string content;
    std::string buffer(piece, '\0');
    for (;;) {
      const std::optional<std::size_t> count = stream.Read(buffer.data(), buffer.size());
      if (!count) return std::nullopt;
      if (*count == 0) return content;
      content.append(buffer, 0, *count);
    }
  }

  testing::FailingReadPlatform platform;
};

TEST_F(AttachmentStreamTest, GivesTheWholeFileThenTheEnd) {
  const std::string content = "PK\x03\x04 archive bytes";
  platform.AddFile(kZip, content);
  AttachmentStream stream(platform, kZip);
  EXPECT_EQ(stream.length(), content.size());
  EXPECT_EQ(ReadAll(stream), content);
}

TEST_F(AttachmentStreamTest, GivesNoMoreThanTheLengthItWasOpenedWith) {
  platform.AddFile(kZip, "0123456789").length = 4;
  AttachmentStream stream(platform, kZip);
  EXPECT_EQ(ReadAll(stream, 64), "0123");
}

TEST_F(AttachmentStreamTest, FileThatCannotGiveItsLengthIsAnError) {
  const struct {
    const char* name;
    std::function<void(testing::FailingReadPlatform&)> arrange;
  } cases[] = {
      {"a read fails", [](auto& p) { p.FailReadingAfter(kZip, 5); }},
      {"the file ends early", [](auto& p) { p.files[kZip].length = 20; }},
  };
  for (const auto& c : cases) {
    platform = testing::FailingReadPlatform();
    platform.AddFile(kZip, "0123456789");
    c.arrange(platform);
    AttachmentStream stream(platform, kZip);
    EXPECT_EQ(ReadAll(stream), std::nullopt) << c.name;
  }
}

TEST_F(AttachmentStreamTest, RewindStartsOverFromAFreshlyOpenedFile) {
  platform.AddFile(kZip, "0123456789");
  AttachmentStream stream(platform, kZip);
  ASSERT_TRUE(stream.Rewind());
  EXPECT_EQ(platform.JournalOf("OpenForReading").size(), 1u) << "nothing read, nothing to reopen";
  char buffer[4];
  ASSERT_EQ(stream.Read(buffer, sizeof buffer), 4u);
  ASSERT_TRUE(stream.Rewind());
  EXPECT_EQ(platform.JournalOf("OpenForReading").size(), 2u);
  EXPECT_EQ(ReadAll(stream), "0123456789");
}

TEST_F(AttachmentStreamTest, RewindFailsWhenTheFileCannotBeOpenedAgain) {
  platform.AddFile(kZip, "0123456789");
  AttachmentStream stream(platform, kZip);
  char buffer[4];
  ASSERT_EQ(stream.Read(buffer, sizeof buffer), 4u);
  platform.FailOn("OpenForReading", kZip, "CreateFile: The process cannot access the file.");
  EXPECT_FALSE(stream.Rewind());
}

}  // namespace
}  // namespace backup
