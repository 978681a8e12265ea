// Whole runs with the off-site uploads on: every file of the night's set to
// a real S3-compatible server (moto_server, which checks every signature)
// and to Azurite (which checks the SAS and every Content-MD5), started in
// the test's own network namespace; read back by clients independent of the
// program (boto3, curl); and a failed or warning upload told by the alert
// and the heartbeat while the run still ends silently.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/sandbox_storage_servers.h"
#include "tests/e2e/scenario.h"
#include "tests/support/azurite.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"
#include "tests/support/received_mail.h"
#include "tests/support/s3_admin.h"
#include "tests/support/storage_servers.h"
#include "tests/support/test_servers.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;
using std::chrono::days;
using std::chrono::floor;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr const char* kHeartbeatPath = "/ping/offsite-1";

std::chrono::sys_seconds Now() { return floor<seconds>(system_clock::now()); }

class OffsiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallEveryTool();
    servers = std::make_unique<SandboxStorageServers>();
    bucket = UniqueName("t");
    admin = std::make_unique<S3Admin>();
    admin->CreateBucket(bucket);
    container = UniqueContainerName("offsite");
    Azurite::CreateContainer(platform, container);
  }

  std::string S3Lines(const std::string& extra = "") const {
    const S3Keys keys = S3AccountKeys("full");
    return "s3upload=Y\r\nS3Endpoint=" + S3ServerUrl() +
           "\r\nS3Region=us-east-1\r\nS3Bucket=" + bucket +
           "\r\nS3Prefix=nightly/\r\nS3PathStyle=Y\r\nS3AccessKey=" + keys.accessKey +
           "\r\nS3SecretKey=" + keys.secretKey + "\r\n" + extra;
  }
  std::string AzureLines(std::chrono::sys_seconds expiry) const {
    return "azureupload=Y\r\nAzureSasUrl=" + Azurite::ContainerAddress(container) + "?" +
           Azurite::ContainerSas(container, "cw", expiry) + "\r\n";
  }
  std::string AlertLines() const {
    return "alertonfailure=Y\r\nTgChatId=" + std::string(kChatId) +
           "\r\nTgBotToken=" + kBotToken.value +
           "\r\nHeartbeatUrl=http://127.0.0.1:" + std::to_string(heartbeat->port()) +
           kHeartbeatPath + "\r\n";
  }
  void StartAlertServices() {
    telegram = StartTelegramServer(box);
    heartbeat = std::make_unique<TestServer>("telegram_server.py", box.root() / "heartbeat", 0);
  }

  // The run ends silently whatever the uploads did.
  void RunSilently() {
    const Sandbox::Result result = box.Run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
  }

  // The files of the night's set in the backup folder, by name.
  std::vector<std::string> SetFiles() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(box.Native("D:\\Backup"))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("Sales_" + day + ".")) names.push_back(name);
    }
    return names;
  }

  // The object as boto3 reads it, a client independent of the program.
  std::string ReadBackFromS3(const std::string& key) const {
    const fs::path target = box.root() / "s3-readback.bin";
    const int status =
        Shell(ShellQuoted(BACKUP_S3_PYTHON) + " " +
              ShellQuoted(std::string(BACKUP_TEST_SERVERS_DIR) + "/s3_readback.py") + " " +
              ShellQuoted(S3ServerUrl()) + " " +
              ShellQuoted(std::string(BACKUP_STORAGE_SERVERS_DIR) + "/full.keys") + " " +
              ShellQuoted(bucket) + " " + ShellQuoted(key) + " " + ShellQuoted(target.string()));
    std::string content = status == 0 ? ReadFile(target) : "<not readable>";
    fs::remove(target);
    return content;
  }
  // The blob as curl reads it with a read token.
  std::string ReadBackFromAzure(const std::string& name) const {
    const fs::path target = box.root() / "azure-readback.bin";
    const std::string url = Azurite::ContainerAddress(container) + "/" + name + "?" +
                            Azurite::ContainerSas(container, "r", Now() + days{1});
    const int status =
        Shell("/usr/bin/curl -s -f -o " + ShellQuoted(target.string()) + " " + ShellQuoted(url));
    std::string content = status == 0 ? ReadFile(target) : "<not readable>";
    fs::remove(target);
    return content;
  }

  // The one alert message the Bot API stand-in received, as its JSON text.
  std::string AlertRequest() const {
    EXPECT_EQ(telegram->RecordCount(), 1);
    return telegram->RecordCount() == 1 ? telegram->Record(1, ".json") : "";
  }
  std::string HeartbeatPath() const {
    EXPECT_EQ(heartbeat->RecordCount(), 1);
    return heartbeat->RecordCount() == 1 ? heartbeat->Record(1, ".json") : "";
  }

  Sandbox box;
  std::string day;
  FakePlatform platform;
  std::unique_ptr<SandboxStorageServers> servers;
  std::unique_ptr<S3Admin> admin;
  std::string bucket;
  std::string container;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<TestServer> heartbeat;
};

// A split set (a 40 MiB volume and the last one) goes whole to both
// services: the volume in parts and in blocks (test builds cut them at
// 5 MiB), the last one in one request, each byte for byte.
TEST_F(OffsiteTest, EveryVolumeOfASplitSetArrivesInBothServices) {
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes + 4096));
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\n" + S3Lines() +
                        AzureLines(Now() + days{60}));
  RunSilently();

  const std::vector<std::string> files = SetFiles();
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string local = ReadFile(box.Native("D:\\Backup\\" + name));
    ASSERT_FALSE(local.empty());
    EXPECT_TRUE(ReadBackFromS3("nightly/" + name) == local);
    EXPECT_TRUE(ReadBackFromAzure(name) == local);
  }
  EXPECT_EQ(admin->OpenUploads(bucket), 0);
}

// Uploads that fail are told, each with the service's reason, by the alert
// after the last stage and by the heartbeat's /fail; the secrets stay out.
TEST_F(OffsiteTest, FailedUploadsAreReportedButNeverShown) {
  StartAlertServices();
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\n" +
                        S3Lines("S3SecretKey=MkWrongS3Secret6a\r\n") + AzureLines(Now() - days{1}) +
                        AlertLines());
  RunSilently();

  const std::string alert = AlertRequest();
  EXPECT_NE(alert.find(": the archive was made, but these copies failed:\\nS3 upload: "),
            std::string::npos)
      << alert;
  EXPECT_NE(alert.find("403"), std::string::npos) << alert;
  EXPECT_NE(alert.find("\\nAzure upload: "), std::string::npos) << alert;
  EXPECT_NE(alert.find("expired"), std::string::npos) << alert;
  for (const char* secret : {"MkWrongS3Secret6a", "sig="}) {
    EXPECT_EQ(alert.find(secret), std::string::npos);
  }
  EXPECT_NE(HeartbeatPath().find("\"path\": \"" + std::string(kHeartbeatPath) + "/fail\""),
            std::string::npos);
}

// A SAS token that expires within two weeks is a warning: the upload is
// made, the alert says when to renew, and the heartbeat reports a good night.
TEST_F(OffsiteTest, SoonExpiringTokenIsWarnedOfAndTheNightIsGood) {
  StartAlertServices();
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\n" + AzureLines(Now() + days{9}) +
                        AlertLines());
  RunSilently();

  const std::string name = "Sales_" + day + ".zip";
  EXPECT_TRUE(ReadBackFromAzure(name) == ReadFile(box.Native("D:\\Backup\\" + name)));
  const std::string alert = AlertRequest();
  EXPECT_NE(alert.find(": the archive was made and copied, but:\\nAzure upload: the SAS token "),
            std::string::npos)
      << alert;
  EXPECT_NE(HeartbeatPath().find("\"path\": \"" + std::string(kHeartbeatPath) + "\""),
            std::string::npos);
}

// A hostile or broken service in place of S3 or Azure: the run still ends,
// silently, the other service's copy is made, and the alert tells of the
// failed copy on its own line, without the token, whatever the service sent.
struct HostileCase {
  const char* name;
  std::string s3Mode;     // the fault server's mode in place of S3; "" none
  std::string azureMode;  // in place of Azure; "": Azurite
  // What the alert holds, as its JSON writes it.
  std::string alerted;
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class HostileServiceTest : public OffsiteTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServiceTest, TheRunEndsAndTheAlertTellsOnlyWhatFailed) {
  const HostileCase& c = GetParam();
  StartAlertServices();
  std::string lines = kBackupLines + "UseWindowsAuth=yes\r\n" + AlertLines();
  if (!c.s3Mode.empty()) {
    lines += "s3upload=Y\r\nS3Endpoint=" + FaultServerUrl() + "/" + c.s3Mode + "/" +
             UniqueName("run") +
             "\r\nS3Region=us-east-1\r\nS3Bucket=sales\r\nS3PathStyle=Y\r\n"
             "S3AccessKey=AKIDHOSTILE\r\nS3SecretKey=HostileSecret6a\r\n";
  }
  const std::string sas =
      "sv=2021-08-06&sr=c&sp=cw&se=2099-01-01T00%3A00%3A00Z&sig=EchoSIG%2BdEf%2FgHi%3D";
  if (c.azureMode.empty()) {
    lines += AzureLines(Now() + days{60});
  } else {
    lines += "azureupload=Y\r\nAzureSasUrl=" + FaultServerUrl() + "/" + c.azureMode + "/" +
             UniqueName("run") + "/backups?" + sas + "\r\n";
  }
  box.WriteMainSettings(lines);
  RunSilently();

  if (c.azureMode.empty()) {
    const std::string name = "Sales_" + day + ".zip";
    EXPECT_TRUE(ReadBackFromAzure(name) == ReadFile(box.Native("D:\\Backup\\" + name)));
  }
  const std::string alert = AlertRequest();
  EXPECT_NE(alert.find(c.alerted), std::string::npos) << alert;
  // One line of the service's, and only the failed copy's.
  EXPECT_EQ(alert.find("\\nAzure upload: nothing failed"), std::string::npos) << alert;
  for (const char* secret : {"EchoSIG", "HostileSecret6a"}) {
    EXPECT_EQ(alert.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(HeartbeatPath().find("\"path\": \"" + std::string(kHeartbeatPath) + "/fail\""),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Services, HostileServiceTest,
                         ::testing::Values(
                             // Two bytes a second, for ten minutes: far above the byte a second
                             // that once meant a stall.
                             HostileCase{"S3TricklesItsAnswer", "trickle-1200", "",
                                         "these copies failed:\\nS3 upload: Sales_"},
                             HostileCase{"S3WritesLinesIntoItsMessage", "lines-error", "",
                                         "these copies failed:\\nS3 upload: Sales_"},
                             HostileCase{"AzureEchoesTheSignature", "", "echo-error",
                                         "these copies failed:\\nAzure upload: Sales_"}),
                         CaseName());

}  // namespace
}  // namespace backup::testing
