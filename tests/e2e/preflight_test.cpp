// Runs of the built preflight program in the sandbox: the settings on D:,
// the stand-ins and the real curl where the backup finds them, and what it
// prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/sandbox_storage_servers.h"
#include "tests/e2e/scenario.h"
#include "tests/support/azurite.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup::testing {
namespace {

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// The first line from `from` on that starts with `start`; lines.end() when none.
std::vector<std::string>::const_iterator LineStartingWith(
    const std::vector<std::string>& lines, std::vector<std::string>::const_iterator from,
    const std::string& start) {
  return std::find_if(from, lines.end(),
                      [&](const std::string& line) { return line.starts_with(start); });
}

// The requests of sendMessage that the Bot API stand-in took, among the
// getMe and getChat of the checks.
int MessagesSent(const TestServer& telegram) {
  int sent = 0;
  for (int number = 1; number <= telegram.RecordCount(); ++number) {
    if (telegram.Record(number, ".json").find("/sendMessage") != std::string::npos) ++sent;
  }
  return sent;
}

// A night whose every setting, program and service is in place; a case
// changes it by adding lines after these (the later line wins) or by
// starting the services otherwise.
const std::string kGoodSettings = kBackupLines + SqlLoginLines(kSqlPassword.value) +
                                  MailLines(kMailPassword.value) + TelegramLines(kBotToken.value) +
                                  "HeartbeatUrl=https://hc-ping.example/MkBeat0a1b\r\n";

// The sandbox with the services that a case started, which live as long
// as the case.
struct Night {
  Sandbox box;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
  // A service that never answers, in place of a storage service.
  std::unique_ptr<TestServer> silent;
  // The storage servers, for a case that checks a working service.
  std::unique_ptr<SandboxStorageServers> storage;
};

// The Bot API stand-in that knows only the settings' bot and chat.
std::unique_ptr<TestServer> BotApiOf(const Sandbox& box, const std::string& chat = kChatId) {
  return StartTelegramServer(box,
                             {"--token", kBotToken.value, "--chat=" + chat + ":channel:Nightly"});
}

// Everything in place (the real PowerShell where the tests have it),
// `extraLines` after the good settings; the mail
// server takes the login with `mailPassword`, the Bot API knows the chat
// `knownChat`.
void GoodNightWith(Night& night, const std::string& extraLines,
                   const std::string& mailPassword = kMailPassword.value,
                   const std::string& knownChat = kChatId) {
  night.box.InstallEveryTool();
  night.box.InstallPowerShell();
  night.box.SetEnvironment("STANDIN_SQLCMD_PASSWORD", kSqlPassword.value);
  night.box.WriteMainSettings(kGoodSettings + extraLines);
  night.telegram = BotApiOf(night.box, knownChat);
  night.mail = StartMailServer(night.box, kMailUser, mailPassword);
}

void GoodNight(Night& night) { GoodNightWith(night, ""); }

// The settings of a storage service at `address`.
std::string S3At(const std::string& address) {
  return "s3upload=Y\r\nS3Endpoint=" + address +
         "\r\nS3Region=us-east-1\r\nS3Bucket=sales\r\nS3PathStyle=Y\r\n"
         "S3AccessKey=AKIDSILENT\r\nS3SecretKey=MkSilentS3Secret\r\n";
}
std::string AzureAt(const std::string& address) {
  return "azureupload=Y\r\nAzureSasUrl=" + address +
         "/backups?sv=2021-08-06&sr=c&sp=w&se=2099-01-01T00%3A00%3A00Z&sig=MkSilentSIG%3D\r\n";
}
// A good night with one storage service at a server that never answers, in
// `mode` of tests/servers/silent_server.py.
void SilentService(Night& night, const std::string& mode,
                   std::string (*settingsAt)(const std::string& address)) {
  GoodNight(night);
  night.silent = std::make_unique<TestServer>("silent_server.py", night.box.root() / "silent", 0,
                                              std::vector<std::string>{"--mode", mode});
  night.box.WriteMainSettings(
      kGoodSettings + settingsAt("http://127.0.0.1:" + std::to_string(night.silent->port())));
}
// A good night with the Azure upload to a container of Azurite, through a
// SAS that allows `permissions` for 90 days.
void AzuriteWith(Night& night, const std::string& permissions) {
  GoodNight(night);
  night.storage = std::make_unique<SandboxStorageServers>();
  FakePlatform platform;
  const std::string container = UniqueContainerName("preflight");
  Azurite::CreateContainer(platform, container);
  const auto expiry = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                      std::chrono::days{90};
  night.box.WriteMainSettings(
      kGoodSettings + "azureupload=Y\r\nAzureSasUrl=" + Azurite::ContainerAddress(container) + "?" +
      Azurite::ContainerSas(container, permissions, expiry) + "\r\n");
}
// The start of the advice after the system's reason, naming the port of
// the address.
std::string SilentAdvice(const Night& night) {
  return "; check that a firewall lets this computer reach port " +
         std::to_string(night.silent->port()) + " there, the proxy (http_proxy)";
}

struct PreflightCase {
  const char* name;
  std::function<void(Night&)> setUp;
  std::vector<std::string> arguments;
  int status;
  std::vector<std::string> lines;  // each the start of a line of the output, in its order
  int mailsSent = 0;               // what reached the mail server
  int messagesSent = 0;            // the messages the Bot API took
  int silentConnections = 0;       // the connections the silent service took
  friend void PrintTo(const PreflightCase& c, std::ostream* os) { *os << c.name; }
};

class PreflightRunTest : public ::testing::TestWithParam<PreflightCase> {};

TEST_P(PreflightRunTest, PrintsItsFindingsAndEndsWithTheirStatus) {
  Night night;
  GetParam().setUp(night);
  const Sandbox::Result result = night.box.RunCheck(GetParam().arguments);
  const std::vector<std::string> lines = OutputLines(result.standardOutput);
  EXPECT_EQ(result.exitStatus, GetParam().status) << result.standardOutput;
  auto next = lines.cbegin();
  for (const std::string& start : GetParam().lines) {
    const auto found = LineStartingWith(lines, next, start);
    EXPECT_NE(found, lines.end()) << start << "\n" << result.standardOutput;
    if (found != lines.end()) next = found + 1;
  }
  // A run of the checks says whether it found a problem, in its last line
  // and in its status alike.
  if (GetParam().status != 2 && !lines.empty() && lines.back().starts_with("summary  ")) {
    EXPECT_EQ(HasLineStartingWith(lines, "problem  "), result.exitStatus == 1)
        << result.standardOutput;
  }
  for (const Secret& secret : {kSqlPassword, kMailPassword, kBotToken}) {
    EXPECT_EQ(result.standardOutput.find(secret.value), std::string::npos)
        << "the " << secret.what << " is printed";
  }
  for (const char* secret : {"MkSilentS3Secret", "MkSilentSIG"}) {
    EXPECT_EQ(result.standardOutput.find(secret), std::string::npos) << secret << " is printed";
  }
  if (night.silent) {
    // The check gave up on the silent service by itself, after one attempt.
    EXPECT_TRUE(night.silent->Running());
    EXPECT_EQ(night.silent->RecordCount(), GetParam().silentConnections);
    const std::string advice = SilentAdvice(night);
    EXPECT_NE(result.standardOutput.find(advice), std::string::npos) << advice << "\n"
                                                                     << result.standardOutput;
  }
  EXPECT_EQ(result.standardOutput.find("MkBeat0a1b"), std::string::npos)
      << "the heartbeat's address is printed";
  EXPECT_EQ(result.standardError, "");
  // Nothing is sent unless asked for. The program has ended, and with it
  // every request it made, so what the servers hold now is all it sent.
  if (night.mail) {
    EXPECT_EQ(night.mail->RecordCount(), GetParam().mailsSent);
  }
  if (night.telegram) {
    EXPECT_EQ(MessagesSent(*night.telegram), GetParam().messagesSent);
  }
}

const PreflightCase kCases[] = {
    {"GoodNightHasNoProblem",
     GoodNight,
     {},
     0,
     {"ok       settings.txt read", "ok       Server: sqlcmd connected to \"db1\" as \"backup\"",
      "ok       Database: the login \"backup\" may back up \"Sales\"",
      "ok       GmailAppPass: the mail server ", "ok       TgBotToken: the Bot API accepted",
      "ok       TgChatId: the bot can reach the chat @nightly", "ok       LocalBackupDir: ",
      "ok       sqlcmd found: the ODBC sqlcmd", "ok       PowerShell found, with Compress-Archive",
      "ok       WinRAR found: ", "ok       telegrambackup: curl 7.",
      "ok       HeartbeatUrl: an https:// address", "summary  no problem"}},
    {"TestMailAndMessageOnlyWhenAsked",
     GoodNight,
     {"--send-test-mail", "--send-test-message"},
     0,
     {"ok       GmailTo: a test mail was sent to ops@example.com",
      "ok       TgChatId: a test message was sent to the chat @nightly"},
     1,
     1},
    {"MissingSettingsFile",
     [](Night& night) { night.box.InstallEveryTool(); },
     {},
     1,
     {"problem  settings.txt not found", "warning  SQL Server not checked", "ok       sqlcmd found",
      "summary  1 problem"}},
    {"HelpWithoutSettings",
     [](Night&) {},
     {"--help"},
     0,
     {"Usage: backup-check", "backup.exe takes no options: every start of it"}},
    {"VersionWithoutSettings", [](Night&) {}, {"--version"}, 0, {"backup-check version "}},
    {"UnknownOption",
     GoodNight,
     {"--send-test-mails"},
     2,
     {"backup-check: unknown option \"--send-test-mails\""}},
    {"SqlcmdMissing",
     [](Night& night) {
       GoodNight(night);
       night.box.RemoveFromPath("sqlcmd");
     },
     {},
     1,
     // Told once, where SQL Server would be: the one problem.
     {"ok       settings.txt read", "problem  sqlcmd cannot be started",
      "ok       GmailAppPass: ", "summary  1 problem"}},
    {"TestMailWithoutMail",
     [](Night& night) { GoodNightWith(night, "gmailbackup=N\r\n"); },
     {"--send-test-mail"},
     1,
     {"problem  gmailbackup: --send-test-mail sent nothing"}},
    // The settings as the backup reads them: a switch that looks on.
    {"SwitchWrittenYesReadsAsOff",
     [](Night& night) { GoodNightWith(night, "verifybackup=Yes\r\n"); },
     {},
     0,
     {"warning  settings.txt:14 verifybackup: \"Yes\" reads as off", "summary  no problem"}},
    {"WrongSqlPassword",
     [](Night& night) {
       GoodNight(night);
       night.box.SetEnvironment("STANDIN_SQLCMD_PASSWORD", "another one");
     },
     {},
     1,
     {"problem  Password: sqlcmd could not connect to \"db1\""}},
    {"LoginMayNotBackUp",
     [](Night& night) {
       GoodNight(night);
       night.box.SetEnvironment("STANDIN_SQLCMD_RIGHTS", "none");
     },
     {},
     1,
     {"problem  Database: the login \"backup\" may not back up \"Sales\""}},
    {"VerificationWithoutCreateDatabase",
     [](Night& night) {
       GoodNightWith(night, "verifybackup=Y\r\n");
       night.box.SetEnvironment("STANDIN_SQLCMD_RIGHTS", "backup");
     },
     {},
     1,
     {"problem  verifybackup: the login \"backup\" lacks CREATE DATABASE"}},
    {"MailLoginRefused",
     [](Night& night) { GoodNightWith(night, "", "another password"); },
     {"--send-test-mail"},
     1,
     {"problem  GmailAppPass: the mail server ", "warning  GmailTo: the test mail was not sent: "}},
    {"BotTokenRefused",
     [](Night& night) { GoodNightWith(night, "TgBotToken=4242:MkOtherTk0000\r\n"); },
     {"--send-test-message"},
     1,
     {"problem  TgBotToken: the Bot API refused the bot token",
      "warning  TgChatId: the test message was not sent: "}},
    {"ChatUnknownToTheBot",
     [](Night& night) { GoodNightWith(night, "", kMailPassword.value, "@another"); },
     {"--send-test-message"},
     1,
     {"problem  TgChatId: the Bot API knows no chat @nightly"}},
    {"ShareMissing",
     [](Night& night) { GoodNightWith(night, kShareLines); },
     {},
     1,
     // The system's own words for why.
     {"problem  NetworkPath: E:\\Share\\ cannot be used: ExpectFolder "}},
    {"ShareThere",
     [](Night& night) {
       GoodNightWith(night, kShareLines);
       night.box.WriteFile(night.box.Native("E:\\Share\\readme.txt"), "the share");
     },
     {},
     0,
     {"ok       NetworkPath: "}},
    // A storage service that takes the connection and never answers, and
    // one whose connection attempts go unanswered: the check names what it
    // waits for first, makes one attempt, and names the address, the
    // system's reason and the port to open.
    {"S3TakesTheConnectionAndNeverAnswers",
     [](Night& night) { SilentService(night, "stall", S3At); },
     {},
     1,
     {"checking S3 at http://127.0.0.1:", "problem  S3Endpoint: S3 at http://127.0.0.1:",
      "summary  1 problem"},
     0,
     0,
     1},
    {"AzureDropsTheConnectionAttempt",
     [](Night& night) { SilentService(night, "drop", AzureAt); },
     {},
     1,
     {"checking Azure at http://127.0.0.1:", "problem  AzureSasUrl: Azure at http://127.0.0.1:",
      "summary  1 problem"}},
    // Write alone is what the upload needs; without delete the probe writes
    // only a block, and says so.
    {"AzureWithAWriteOnlySas",
     [](Night& night) { AzuriteWith(night, "w"); },
     {},
     0,
     // The http:// address is told once, by the settings' check; the other
     // warning is the folder's, as on every good night.
     {"warning  settings.txt:15 AzureSasUrl: is http://, so the archives",
      "checking Azure at http://127.0.0.1:",
      "ok       AzureSasUrl: the SAS token allows writing blobs (sp=w)",
      "warning  AzureSasUrl: the SAS token allows no delete (d), which the upload does not need: "
      "the probe wrote no blob, only a block that is never committed and that Azure discards; "
      "only with d can the probe write a whole blob and remove it",
      "summary  no problem, 3 warnings, "}},
    // Three keys in the wrong letter case under a switch: three causes, three
    // problems, and no check of the service that would fail on them again.
    {"MistypedKeysUnderASwitch",
     [](Night& night) {
       GoodNightWith(
           night,
           "s3upload=Y\r\nS3endpoint=http://127.0.0.1:9\r\nS3region=us-east-1\r\n"
           "S3bucket=sales\r\nS3AccessKey=AKIDSILENT\r\nS3SecretKey=MkSilentS3Secret\r\n");
     },
     {},
     1,
     {"problem  settings.txt:14 s3upload: is on, but S3Endpoint is not set: the S3 upload would "
      "fail; settings.txt line 15 has \"S3endpoint\"",
      "problem  settings.txt:14 s3upload: is on, but S3Region is not set",
      "problem  settings.txt:14 s3upload: is on, but S3Bucket is not set",
      "summary  3 problems, 1 warning, "}},
    // A file saved with LF line ends reads as one line, which the backup
    // refuses before it does anything: one problem, and nothing checked of
    // values it would never use (a folder whose name holds the password).
    {"LfOnlySettingsFile",
     [](Night& night) {
       GoodNight(night);
       night.box.WriteMainSettings(
           "LocalBackupDir=D:\\Backup\nDatabase=Sales\nServer=db1\nUser=backup\n"
           "Password=" +
           kSqlPassword.value + "\n");
     },
     {},
     1,
     {"problem  settings.txt:1 LocalBackupDir: holds line ends without a carriage return (LF only)",
      "warning  SQL Server not checked: it needs the settings, which could not be read",
      "warning  the folders not checked: it needs the settings, which could not be read",
      "summary  1 problem, 7 warnings, "}},
    // The output is UTF-8 also from the Windows program, and the path comes
    // from the settings as the backup reads them.
    {"NonAsciiPathInAWarning",
     [](Night& night) {
       night.box.InstallOnPath("sqlcmd");
       night.box.InstallOnPath("powershell");
       night.box.WriteMainSettings(
           *InSettingsEncoding("LocalBackupDir=D:\\Sicherung\r\n"
                               "Database=Bücher\r\nUseWindowsAuth=yes\r\n"));
     },
     {},
     0,
     {"warning  WinRAR is not next to the backup program, in C:\\Program Files\\WinRAR or in "
      "C:\\Program Files (x86)\\WinRAR: a backup larger than 40 MiB needs it, and how large this "
      "one is is not known yet (no D:\\Sicherung\\Bücher.bak)"}},
};

INSTANTIATE_TEST_SUITE_P(Preflight, PreflightRunTest, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace backup::testing
