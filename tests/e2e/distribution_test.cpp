// Whole runs with the distribution stages on: the network copy into a folder
// of the sandbox, and the Telegram upload by the real curl to a local
// stand-in of the Bot API.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/sandbox.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

// The port of the Bot API address the program was built with.
int TelegramPort() {
  const std::string api = BACKUP_TELEGRAM_API;
  return std::stoi(api.substr(api.rfind(':') + 1));
}

class DistributionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallOnPath("sqlcmd");
    box.InstallOnPath("powershell");
    box.InstallWinRar("C:\\Program Files\\WinRAR\\WinRAR.exe");
    box.InstallCurl();
    fs::create_directories(box.Native("E:\\Share"));
  }

  void StartTelegram() {
    telegram =
        std::make_unique<TestServer>("telegram_server.py", TelegramPort(), box.root() / "telegram");
  }

  std::string Settings(const std::string& folder = "D:\\Backup") const {
    return "LocalBackupDir=" + folder +
           "\r\nDatabase=Sales\r\nUseWindowsAuth=yes\r\n"
           "networkcopy=Y\r\nNetworkPath=E:\\Share\\\r\n"
           "telegrambackup=y\r\nTgChatId=@nightly\r\nTgBotToken=42:TOKEN\r\n";
  }

  std::string Label() const { return "Sales_" + day; }

  // The n-th request the Bot API stand-in received, as its JSON text.
  std::string Request(int number) const {
    return ReadFile(telegram->spool() / (std::to_string(number) + ".json"));
  }
  std::string Upload(int number) const {
    return ReadFile(telegram->spool() / (std::to_string(number) + ".document"));
  }

  Sandbox box;
  std::string day;
  std::unique_ptr<TestServer> telegram;
};

TEST_F(DistributionTest, ArchiveReachesTheShareAndTheChat) {
  StartTelegram();
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  const std::string archive = ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip"));
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(ReadFile(box.Native("E:\\Share\\" + Label() + ".zip")) == archive);

  ASSERT_TRUE(telegram->WaitFor("1.json", 30));
  EXPECT_EQ(Request(1),
            "{\"path\": \"/bot42:TOKEN/sendDocument\", \"fields\": {\"chat_id\": "
            "\"@nightly\"}, \"files\": {\"document\": \"" +
                Label() + ".zip\"}}");
  EXPECT_TRUE(Upload(1) == archive);
  EXPECT_FALSE(telegram->WaitFor("2.json", 2));
}

TEST_F(DistributionTest, SplitSetTravelsWhole) {
  StartTelegram();
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(41943040 + 4096));
  box.WriteMainSettings(Settings());
  EXPECT_EQ(box.Run().exitStatus, 0);

  for (const std::string suffix : {".z01", ".zip"}) {
    EXPECT_TRUE(ReadFile(box.Native("E:\\Share\\" + Label() + suffix)) ==
                ReadFile(box.Native("D:\\Backup\\" + Label() + suffix)))
        << suffix;
  }
  ASSERT_TRUE(telegram->WaitFor("2.json", 60));
  EXPECT_NE(Request(1).find("\"document\": \"" + Label() + ".z01\""), std::string::npos);
  EXPECT_NE(Request(2).find("\"document\": \"" + Label() + ".zip\""), std::string::npos);
  EXPECT_TRUE(Upload(1) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".z01")));
  EXPECT_TRUE(Upload(2) == ReadFile(box.Native("D:\\Backup\\" + Label() + ".zip")));
}

TEST_F(DistributionTest, UnreachableShareDoesNotStopTheUpload) {
  StartTelegram();
  box.WriteMainSettings(Settings() + "NetworkPath=E:\\NoSuchShare\\\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(telegram->WaitFor("1.json", 30));
}

TEST_F(DistributionTest, DeadBotApiIsSilent) {
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(fs::exists(box.Native("E:\\Share\\" + Label() + ".zip")));
}

TEST_F(DistributionTest, FileNamesThatMeanSomethingToCurlUploadTheRightFile) {
  StartTelegram();
  const std::string folder = "D:\\a;type=text,b \"q\"";
  box.WriteMainSettings(Settings(folder));
  EXPECT_EQ(box.Run().exitStatus, 0);
  ASSERT_TRUE(telegram->WaitFor("1.json", 30));
  EXPECT_TRUE(Upload(1) == ReadFile(box.Native(folder + "\\" + Label() + ".zip")));
}

TEST_F(DistributionTest, WithoutCurlTheRunStillEndsSilently) {
  StartTelegram();
  fs::remove(box.root() / "tools" / "curl");
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_FALSE(telegram->WaitFor("1.json", 2));
}

}  // namespace
}  // namespace backup::testing
