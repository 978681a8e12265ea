// Where the secrets of the settings go in whole runs: every secret is
// set to a marker of its own, every stage is on, and afterwards the
// children's command lines and environments, standard error and every file
// left in the sandbox are searched for the markers. A secret may stand only
// where its protocol needs it:
//   - the SQL password in sqlcmd's SQLCMDPASSWORD;
//   - the archive password in WinRAR's "-p<password>", WinRAR having no
//     other unattended way to take one;
//   - the bot token in the path of the Telegram request;
//   - the SMTP password in the mail server's AUTH, which keeps no record;
//   - the S3 secret key and the SAS token of AzureSasUrl in the requests of
//     their uploads, which the dead services here never see.
// The test never prints a marker: it reports "marker <secret> found in
// <place>".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/recording_curl.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

// The off-site uploads' secrets: the S3 secret key, and the signature of
// the SAS token, the part of AzureSasUrl that grants the writes.
const Secret kS3SecretKey{"S3 secret key", "MkS3Sk8a6b5"};
const Secret kSasSignature{"SAS signature", "MkSasSig3d7c6"};

const Secret* const kSecrets[] = {&kSqlPassword, &kZipPassword, &kMailPassword,
                                  &kBotToken,    &kS3SecretKey, &kSasSignature};

// Adds "marker <secret> found in <place>" for every secret in `text`, but
// for `allowed`.
void Search(const std::string& text, const std::string& place, std::vector<std::string>& findings,
            const Secret* allowed = nullptr) {
  for (const Secret* secret : kSecrets) {
    if (secret != allowed && text.find(secret->value) != std::string::npos) {
      findings.push_back("marker " + std::string(secret->what) + " found in " + place);
    }
  }
}

// `text` without every occurrence of `part`.
std::string Without(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text + '\n';
  return joined;
}

// Every place of a finished run that holds a secret where it must not.
std::vector<std::string> Audit(const Sandbox& box, const Sandbox::Result& result) {
  std::vector<std::string> findings;
  Search(result.standardError, "standard error", findings);
  const std::string winRarPassword = "-p" + kZipPassword.value;
  for (const auto& entry : fs::recursive_directory_iterator(box.root())) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string place = fs::relative(entry.path(), box.root()).string();
    const std::string name = entry.path().filename().string();
    const std::string content = ReadFile(entry.path());
    if (place.starts_with("d/korvalendium/")) continue;  // the settings hold them all
    if (place.starts_with("records/sqlcmd.") && name.ends_with(".env")) {
      Search(content, place, findings, &kSqlPassword);
    } else if (place.starts_with("records/WinRAR.") && name.ends_with(".args")) {
      Search(Without(content, winRarPassword + '\0'), place, findings);
    } else if (place.starts_with("telegram/spool/") && name.ends_with(".json")) {
      // The upload's and an alert's request.
      const std::string bot = "\"/bot" + kBotToken.value;
      Search(Without(Without(content, bot + "/sendDocument\""), bot + "/sendMessage\""), place,
             findings);
    } else {
      Search(content, place, findings);
    }
  }
  return findings;
}

std::string Settings() {
  return kBackupLines + SqlLoginLines(kSqlPassword.value) +
         "password=Y\r\nzippassword=" + kZipPassword.value + "\r\n" + kShareLines +
         MailLines(kMailPassword.value) + TelegramLines(kBotToken.value);
}

enum class MailServer { kAcceptsTheSecret, kWantsAnotherPassword, kNone };

// What each case leaves out or breaks of the whole set-up.
struct RunSetup {
  std::string extraSettings = {};
  std::vector<std::pair<std::string, std::string>> environment = {};
  bool sqlcmd = true;
  bool winRar = true;
  bool curl = true;
  bool telegram = true;
  MailServer mail = MailServer::kAcceptsTheSecret;
};

class SecretsAudit {
 public:
  explicit SecretsAudit(const RunSetup& setup) {
    if (setup.sqlcmd) box.InstallOnPath("sqlcmd");
    box.InstallOnPath("powershell");
    if (setup.winRar) box.InstallWinRar("C:\\Program Files\\WinRAR\\WinRAR.exe");
    if (setup.curl) InstallRecordingCurl(box);
    fs::create_directories(box.Native("E:\\Share"));
    if (setup.telegram) {
      telegram = StartTelegramServer(box);
    }
    if (setup.mail != MailServer::kNone) {
      const std::string password = setup.mail == MailServer::kAcceptsTheSecret
                                       ? kMailPassword.value
                                       : std::string("another password");
      mail = StartMailServer(box, kMailUser, password);
    }
    for (const auto& [name, value] : setup.environment) box.SetEnvironment(name, value);
    box.WriteMainSettings(Settings() + setup.extraSettings);
  }

  // Runs the program and waits for the curl it leaves running.
  Sandbox::Result Run() {
    const Sandbox::Result result = box.Run();
    EXPECT_TRUE(box.WaitForProgramToEnd("curl"));
    return result;
  }

  Sandbox box;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
};

TEST(SecretsAuditTest, EverySecretStaysWhereItsProtocolNeedsIt) {
  SecretsAudit audit(RunSetup{});
  const Sandbox::Result result = audit.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  // Each secret did reach its place, so the search below is not empty-handed
  // by accident.
  EXPECT_TRUE(audit.box.RecordedEnvironment("sqlcmd")["SQLCMDPASSWORD"] == kSqlPassword.value)
      << "sqlcmd did not get the SQL password in SQLCMDPASSWORD";
  const std::vector<std::string> winRar = audit.box.RecordedArguments("WinRAR");
  EXPECT_EQ(std::count(winRar.begin(), winRar.end(), "-p" + kZipPassword.value), 1)
      << "WinRAR did not get the archive password";
  EXPECT_EQ(audit.mail->MessageCount(), 1) << "the mail server refused the SMTP password";
  ASSERT_EQ(audit.telegram->RecordCount(), 1);
  EXPECT_NE(audit.telegram->Record(1, ".json").find("\"/bot" + kBotToken.value + "/sendDocument\""),
            std::string::npos)
      << "the request path does not carry the bot token";
  ASSERT_EQ(audit.box.CallCount("curl"), 1);
  const std::vector<std::string> curl = audit.box.RecordedArguments("curl");
  const auto config = std::find(curl.begin(), curl.end(), "-K");
  EXPECT_TRUE(config != curl.end() && config + 1 != curl.end() && config[1] == "-")
      << "curl does not read its config from standard input";

  const std::vector<std::string> findings = Audit(audit.box, result);
  EXPECT_TRUE(findings.empty()) << Joined(findings);
}

// Both off-site uploads fail, their services dead: the alert names each
// failed copy, by Telegram and by mail, and carries neither upload's secret.
TEST(SecretsAuditTest, FailedOffSiteCopiesAreReportedWithoutTheirSecrets) {
  SecretsAudit audit(RunSetup{
      .extraSettings =
          "s3upload=Y\r\nS3Endpoint=http://127.0.0.1:9\r\nS3Region=eu-central-1\r\n"
          "S3Bucket=sales\r\nS3AccessKey=AKIAEXAMPLE\r\nS3SecretKey=" +
          kS3SecretKey.value +
          "\r\nazureupload=Y\r\nAzureSasUrl=http://127.0.0.1:9/backups?sv=2022-11-02&sp=cw&"
          "se=2099-01-01T00:00:00Z&sig=" +
          kSasSignature.value + "\r\nalertonfailure=Y\r\n"});
  const Sandbox::Result result = audit.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  // The archive's mail and the alert's; the upload's request and the alert's.
  ASSERT_EQ(audit.mail->MessageCount(), 2);
  ASSERT_EQ(audit.telegram->RecordCount(), 2);
  std::string alert;
  for (const int record : {1, 2}) {
    const std::string request = audit.telegram->Record(record, ".json");
    if (request.find("/sendMessage\"") != std::string::npos) alert = request;
  }
  EXPECT_NE(alert.find("\\nS3 upload: "), std::string::npos) << "no S3 line in the alert";
  EXPECT_NE(alert.find("\\nAzure upload: "), std::string::npos) << "no Azure line in the alert";

  const std::vector<std::string> findings = Audit(audit.box, result);
  EXPECT_TRUE(findings.empty()) << Joined(findings);
}

struct FailureCase {
  const char* name;
  RunSetup setup;
  int exitStatus;
  std::string standardErrorStart;  // the whole of it when `exact`
  bool exact = true;

  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class SecretsInFailingRunsTest : public ::testing::TestWithParam<FailureCase> {};

// A stage that fails while the secrets are set says only its own message
// and why, and no secret turns up anywhere it should not.
TEST_P(SecretsInFailingRunsTest, MessageAndFilesHoldNoSecret) {
  const FailureCase& c = GetParam();
  SecretsAudit audit(c.setup);
  const Sandbox::Result result = audit.Run();
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  const std::vector<std::string> findings = Audit(audit.box, result);
  EXPECT_TRUE(findings.empty()) << Joined(findings);
  // Only once no secret is in it may the message be printed.
  if (findings.empty()) {
    if (c.exact) {
      EXPECT_EQ(result.standardError, c.standardErrorStart);
    } else {
      EXPECT_TRUE(result.standardError.starts_with(c.standardErrorStart)) << result.standardError;
    }
  }
}

const std::string kNul(1, '\0');
const std::string kDumpFailedLine = MessageLine(kDumpFailed);
const std::string kZipFailedLine = MessageLine(kZipFailed);

INSTANTIATE_TEST_SUITE_P(
    EachStage, SecretsInFailingRunsTest,
    ::testing::Values(
        FailureCase{"DumpFails",
                    {.environment = {{"STANDIN_SQLCMD_EXIT", "1"}}},
                    1,
                    kDumpFailedLine + "  sqlcmd ended with exit status 1\n"},
        FailureCase{"SqlcmdMissing",
                    {.sqlcmd = false},
                    1,
                    kDumpFailedLine + "  RunCommand sqlcmd: searched PATH (",
                    false},
        // The reason names the variable's fault, never its value.
        FailureCase{"SqlPasswordTheSystemCannotTake",
                    {.extraSettings = "Password=" + kSqlPassword.value + kNul + "x\r\n"},
                    1,
                    kDumpFailedLine +
                        "  RunCommand sqlcmd: an environment variable value contains a NUL "
                        "character, which the system cannot take\n"},
        FailureCase{"ArchiverFails",
                    {.environment = {{"STANDIN_WINRAR_EXIT", "1"}}},
                    1,
                    kZipFailedLine + "  C:\\Program Files\\WinRAR\\WinRAR.exe ended with exit "
                                     "status 1\n"},
        FailureCase{"WinRarMissing",
                    {.winRar = false},
                    1,
                    kZipFailedLine + "  WinRAR was not found: looked for ",
                    false},
        FailureCase{"ArchivePasswordTheSystemCannotTake",
                    {.extraSettings = "zippassword=" + kZipPassword.value + kNul + "x\r\n"},
                    1,
                    kZipFailedLine +
                        "  RunCommand C:\\Program Files\\WinRAR\\WinRAR.exe: an argument "
                        "contains a NUL character, which the system cannot take\n"},
        FailureCase{"ShareUnreachable", {.extraSettings = "NetworkPath=E:\\NoShare\\\r\n"}, 0, ""},
        FailureCase{"MailPasswordRefused", {.mail = MailServer::kWantsAnotherPassword}, 0, ""},
        FailureCase{"MailServerDown", {.mail = MailServer::kNone}, 0, ""},
        FailureCase{"TelegramDown", {.telegram = false}, 0, ""},
        FailureCase{"CurlMissing", {.curl = false}, 0, ""},
        FailureCase{"SettingsLineOverflowsAfterTheSecrets",
                    {.extraSettings = kBotToken.value + kSqlPassword.value +
                                      std::string(32766, 'k') + "=" + kMailPassword.value + "\r\n"},
                    1,
                    "Backup: Error: d:\\korvalendium\\settings.txt:17: overflow",
                    false},
        FailureCase{"LocalFolderCannotBeCreated",
                    {.extraSettings = "LocalBackupDir=D:\\No\\Backup\r\n"},
                    1,
                    "Backup: Error: CreateDirectory ",
                    false}),
    CaseName());

}  // namespace
}  // namespace backup::testing
