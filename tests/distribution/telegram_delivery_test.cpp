#include "distribution/telegram/telegram_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;

constexpr const char* kApi = "https://api.example";
// Each request's retries, and for the first one also the upload's rate.
constexpr const char* kRetries = "retry = 5\nretry-delay = 30\n";
const std::string kPacing = "rate = \"20/m\"\n" + std::string(kRetries);

class TelegramTest : public ::testing::Test {
 protected:
  TelegramTest() {
    settings.Store("TgChatId", "@backups");
    settings.Store("TgBotToken", "123:SECRET");
    platform.AddFile("D:\\Backup\\Sales_Mon.zip", "zip");
  }
  void Send() { SendTelegram(platform, settings, "D:\\Backup\\Sales_Mon.zip", kApi); }

  FakePlatform platform;
  SettingsStore settings;
};

TEST_F(TelegramTest, StartsCurlWithoutWaitingAndTheTokenOnlyInItsInput) {
  Send();
  ASSERT_EQ(platform.runs.size(), 1u);
  const FakePlatform::RunRecord& run = platform.runs[0];
  EXPECT_FALSE(run.wait);
  EXPECT_EQ(run.command.program, "curl");
  EXPECT_EQ(run.command.arguments,
            (std::vector<std::string>{"-q", "-s", "--form-string", "chat_id=@backups", "-F",
                                      "document=@\"D:\\\\Backup\\\\Sales_Mon.zip\"", "-K", "-"}));
  // Compared without printing: the input carries the token.
  EXPECT_TRUE(run.command.standardInput ==
              "url = \"https://api.example/bot123:SECRET/sendDocument\"\n" + std::string(kPacing));
  for (const std::string& argument : run.command.arguments) {
    EXPECT_EQ(argument.find("SECRET"), std::string::npos);
  }
}

// curl honours -q only as its very first argument; anywhere else its own
// config file has already been read.
TEST_F(TelegramTest, CurlIsToldFirstToReadNoConfigFileOfItsOwn) {
  platform.AddFile("D:\\Backup\\Sales_Mon.z01", "v1");
  Send();
  ASSERT_EQ(platform.runs.size(), 1u);
  const std::vector<std::string>& arguments = platform.runs[0].command.arguments;
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(arguments.front(), "-q");
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-q"), 1);
}

TEST_F(TelegramTest, BeepsTwiceASecondApartAfterStartingCurl) {
  Send();
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"RunCommand curl", "Beep", "Sleep 1000", "Beep"}));
}

TEST_F(TelegramTest, MissingCurlStillBeepsTwice) {
  platform.installedPrograms.clear();
  EXPECT_NO_THROW(Send());
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"RunCommand curl", "Beep", "Sleep 1000", "Beep"}));
}

TEST_F(TelegramTest, AbsentSettingsStillMakeTheRequest) {
  settings = SettingsStore();
  Send();
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].command.arguments[3], "chat_id=");
  EXPECT_EQ(platform.runs[0].command.standardInput,
            "url = \"https://api.example/bot/sendDocument\"\n" + std::string(kPacing));
}

TEST_F(TelegramTest, EveryVolumeOfASplitSetIsUploadedInOrderByOneCurl) {
  platform.AddFile("D:\\Backup\\Sales_Mon.z01", "v1");
  platform.AddFile("D:\\Backup\\Sales_Mon.z02", "v2");
  Send();
  ASSERT_EQ(platform.runs.size(), 1u);
  const Command& command = platform.runs[0].command;
  EXPECT_EQ(command.arguments[5], "document=@\"D:\\\\Backup\\\\Sales_Mon.z01\"");
  const std::string url = "url = \"https://api.example/bot123:SECRET/sendDocument\"\n";
  const std::string next =
      "next\nsilent\n" + std::string(kRetries) + "form-string = \"chat_id=@backups\"\n";
  EXPECT_TRUE(command.standardInput ==
              url + kPacing + next +
                  "form = \"document=@\\\"D:\\\\\\\\Backup\\\\\\\\Sales_Mon.z02\\\"\"\n" + url +
                  next + "form = \"document=@\\\"D:\\\\\\\\Backup\\\\\\\\Sales_Mon.zip\\\"\"\n" +
                  url);
}

TEST_F(TelegramTest, PathsHandedToCurlAreNative) {
  platform.nativePath = [](const std::string& path) { return "/native/" + path; };
  Send();
  EXPECT_EQ(platform.runs[0].command.arguments[5],
            "document=@\"/native/D:\\\\Backup\\\\Sales_Mon.zip\"");
}

TEST_F(TelegramTest, RetryDelayCanOnlyBeShortened) {
  SendTelegram(platform, settings, "D:\\Backup\\Sales_Mon.zip", kApi,
               TelegramPacing{}.WaitingAtMost(5));
  SendTelegram(platform, settings, "D:\\Backup\\Sales_Mon.zip", kApi,
               TelegramPacing{}.WaitingAtMost(600));
  ASSERT_EQ(platform.runs.size(), 2u);
  EXPECT_NE(platform.runs[0].command.standardInput->find("\nretry-delay = 5\n"), std::string::npos);
  EXPECT_NE(platform.runs[1].command.standardInput->find("\nretry-delay = 30\n"),
            std::string::npos);
}

}  // namespace
}  // namespace backup
