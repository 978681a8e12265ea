// Whole runs with the keys that watch over unattended nights: the verified
// dump, the alert on failure, the heartbeat, and the Telegram upload that
// meets the Bot API's rate limit. Each key on and off, with each stage that
// can fail, and with the services dead.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

// The heartbeat address is a secret too: whoever knows it can report for the
// server.
constexpr const char* kHeartbeatPath = "/ping/night-1";

class NightWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallEveryTool();
    box.WriteFile(Zip(), kLastWeeksZip);
  }

  fs::path Zip() const { return box.Native(ZipOfDay(day)); }

  // The settings of every run here; `extra` lines come last and win.
  std::string Settings(const std::string& extra) const {
    return kBackupLines + SqlLoginLines(kSqlPassword.value) + "TgChatId=" + kChatId +
           "\r\nTgBotToken=" + kBotToken.value + "\r\nGmailUser=" + kMailUser +
           "\r\nGmailAppPass=" + kMailPassword.value + "\r\nGmailTo=" + kMailTo + "\r\n" + extra;
  }

  void StartTelegram() { telegram = StartTelegramServer(box); }
  void StartMail() { mail = StartMailServer(box, kMailUser, kMailPassword.value); }
  // A heartbeat service of the test's own, on a free port.
  void StartHeartbeat(const std::vector<std::string>& arguments = {}) {
    heartbeat =
        std::make_unique<TestServer>("telegram_server.py", box.root() / "heartbeat", 0, arguments);
  }
  std::string HeartbeatUrl() const {
    return "http://127.0.0.1:" + std::to_string(heartbeat->port()) + kHeartbeatPath;
  }

  // Runs the program and checks what every run must: the status, the one
  // message line (or silence; only its beginning when not `whole`),
  // followed by nothing but the details (the reason, the tool's output),
  // indented; no secret on standard error. The alerts and the heartbeat are
  // sent by the program itself before it ends, the upload by a curl it
  // leaves running: the run is over once that has ended too. Gives standard
  // error.
  std::string RunExpecting(const char* message, bool whole = true) {
    const Sandbox::Result result = box.Run();
    EXPECT_TRUE(box.WaitForProgramToEnd("curl"));
    if (message == nullptr) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.standardError, "");
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      const std::size_t lineEnd = result.standardError.find('\n') + 1;
      const std::string toolLines = result.standardError.substr(lineEnd);
      for (std::size_t at = 0; at < toolLines.size(); at = toolLines.find('\n', at) + 1) {
        EXPECT_EQ(toolLines.substr(at, 2), "  ") << result.standardError;
      }
      if (whole) {
        EXPECT_EQ(result.standardError.substr(0, lineEnd),
                  "Backup: " + std::string(message) + "\n");
      } else {
        EXPECT_TRUE(result.standardError.starts_with("Backup: " + std::string(message)))
            << result.standardError;
      }
    }
    for (const std::string& secret :
         {kMailPassword.value, kBotToken.value, kSqlPassword.value, std::string(kHeartbeatPath)}) {
      EXPECT_EQ(result.standardError.find(secret), std::string::npos);
    }
    return result.standardError;
  }

  Sandbox box;
  std::string day;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
  std::unique_ptr<TestServer> heartbeat;
};

// --- verifybackup -------------------------------------------------------------

struct VerifyCase {
  const char* name;
  std::string setting;     // the verifybackup line
  bool verificationFails;  // the stand-in finds the backup set invalid
  const char* message;     // nullptr: a silent run
  // Each sqlcmd call's query, "{bak}" standing for the backup's path.
  std::vector<std::string> queries;
  bool archived;

  friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

class VerifyBackupTest : public NightWatchTest, public ::testing::WithParamInterface<VerifyCase> {};

// A verified dump is checked by a second sqlcmd run before it is archived;
// a failed check keeps last week's archive. Only "Y" or "y" turns it on.
TEST_P(VerifyBackupTest, DumpIsVerifiedOnlyWhenAsked) {
  const VerifyCase& c = GetParam();
  if (c.verificationFails) box.SetEnvironment("STANDIN_SQLCMD_VERIFY", "fail");
  box.WriteMainSettings(Settings(c.setting));
  RunExpecting(c.message);
  ASSERT_EQ(box.CallCount("sqlcmd"), static_cast<int>(c.queries.size()));
  const std::string bak = box.ToolPath(kBak);
  for (std::size_t call = 0; call < c.queries.size(); ++call) {
    std::string query = c.queries[call];
    query.replace(query.find("{bak}"), 5, bak);
    EXPECT_EQ(box.RecordedArguments("sqlcmd", static_cast<int>(call) + 1),
              (std::vector<std::string>{"-S", "db1", "-U", "backup", "-b", "-x", "-Q", query}));
  }
  if (c.archived) {
    EXPECT_NE(ReadFile(Zip()), kLastWeeksZip);
  } else {
    EXPECT_EQ(box.CallCount("powershell"), 0);
    EXPECT_EQ(ReadFile(Zip()), kLastWeeksZip);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, VerifyBackupTest,
    ::testing::Values(VerifyCase{"VerifiedDumpIsCheckedByASecondSqlcmdRunAndArchived",
                                 "verifybackup=Y\r\n",
                                 false,
                                 nullptr,
                                 {"BACKUP DATABASE [Sales] TO DISK='{bak}' WITH INIT, CHECKSUM",
                                  "RESTORE VERIFYONLY FROM DISK='{bak}' WITH CHECKSUM"},
                                 true},
                      VerifyCase{"FailedVerificationKeepsLastWeeksArchive",
                                 "verifybackup=y\r\n",
                                 true,
                                 kDumpFailed,
                                 {"BACKUP DATABASE [Sales] TO DISK='{bak}' WITH INIT, CHECKSUM",
                                  "RESTORE VERIFYONLY FROM DISK='{bak}' WITH CHECKSUM"},
                                 false},
                      VerifyCase{"WithoutVerifyBackupTheDumpIsAsBefore",
                                 "verifybackup=Yes\r\n",
                                 true,
                                 nullptr,
                                 {"BACKUP DATABASE [Sales] TO DISK='{bak}' WITH INIT"},
                                 true}),
    CaseName());

// --- alertonfailure -----------------------------------------------------------

struct FailingStage {
  const char* name;
  std::function<void(NightWatchTest&, Sandbox&)> arrange;
  std::string extraSettings;
  const char* message;
  bool wholeMessage = true;  // false: the message begins so, the system words the rest
  // What the alert carries of the failed tool's output; nothing when empty.
  std::string toolText = "";

  friend void PrintTo(const FailingStage& c, std::ostream* os) { *os << c.name; }
};

class AlertTest : public NightWatchTest, public ::testing::WithParamInterface<FailingStage> {};

// With alertonfailure on, each way a run can fail sends one Telegram message
// and one mail, whatever the distribution flags; with it off, nothing goes.
TEST_P(AlertTest, EachFailingStageAlertsOnlyWhenAsked) {
  for (const bool alert : {true, false}) {
    SCOPED_TRACE(alert ? "alertonfailure=Y" : "alertonfailure absent");
    // The services of the first run go before their ports are taken again.
    telegram.reset();
    mail.reset();
    fs::remove_all(box.root() / "telegram");
    fs::remove_all(box.root() / "mail");
    StartTelegram();
    StartMail();
    GetParam().arrange(*this, box);
    box.WriteMainSettings(Settings(GetParam().extraSettings + "telegrambackup=N\r\n" +
                                   (alert ? "alertonfailure=Y\r\n" : "")));
    const std::string standardError = RunExpecting(GetParam().message, GetParam().wholeMessage);
    const std::string& toolText = GetParam().toolText;
    if (!toolText.empty()) {
      // After the message's line.
      EXPECT_NE(standardError.find(toolText, standardError.find('\n')), std::string::npos)
          << standardError;
    }
    if (!alert) {
      EXPECT_EQ(telegram->RecordCount(), 0);
      EXPECT_EQ(mail->MessageCount(), 0);
      continue;
    }
    ASSERT_EQ(telegram->RecordCount(), 1);
    const std::string request = telegram->Record(1, ".json");
    // Compared without printing: the path carries the bot token.
    EXPECT_TRUE(request.find("\"path\": \"/bot" + kBotToken.value + "/sendMessage\"") !=
                std::string::npos);
    EXPECT_NE(request.find("\"chat_id\": \"@nightly\""), std::string::npos) << request.size();
    EXPECT_NE(request.find("The backup of Sales on "), std::string::npos);
    EXPECT_NE(request.find(":\\n" + std::string(GetParam().message)), std::string::npos);
    EXPECT_NE(request.find(toolText), std::string::npos) << request.size();
    EXPECT_EQ(request.find("The tool's last output") != std::string::npos, !toolText.empty());

    ASSERT_EQ(mail->MessageCount(), 1);
    const MimeEntity message = ParseEntity(mail->Message(1));
    EXPECT_EQ(message.Value("Subject").rfind("Backup failed: Sales on ", 0), 0u)
        << message.Value("Subject");
    const std::vector<MimeEntity> parts = MultipartParts(message);
    ASSERT_EQ(parts.size(), 1u);  // no attachment
    EXPECT_NE(parts[0].body.find(GetParam().message), std::string::npos);
    EXPECT_NE(DecodeQuotedPrintable(parts[0].body).find(toolText), std::string::npos)
        << parts[0].body;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, AlertTest,
    ::testing::Values(
        FailingStage{"DumpFails",
                     [](auto&, Sandbox& box) { box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1"); },
                     "", kDumpFailed},
        FailingStage{
            "DumpIsEmpty",
            [](auto&, Sandbox& box) { box.SetEnvironment("STANDIN_SQLCMD_OUTPUT", "empty"); }, "",
            kDumpFailed},
        FailingStage{"DumpDeniedByTheServer",
                     [](auto&, Sandbox& box) { box.SetEnvironment("STANDIN_SQLCMD_DENIED", "1"); },
                     "", kDumpFailed, true, "Operating system error 5(Access is denied.)"},
        FailingStage{
            "VerificationFails",
            [](auto&, Sandbox& box) { box.SetEnvironment("STANDIN_SQLCMD_VERIFY", "fail"); },
            "verifybackup=Y\r\n", kDumpFailed, true,
            "The backup set on file 1 is not valid. RESTORE VERIFYONLY is terminating "
            "abnormally."},
        FailingStage{
            "CompressionFails",
            [](auto&, Sandbox& box) { box.SetEnvironment("STANDIN_POWERSHELL_EXIT", "1"); }, "",
            kZipFailed},
        FailingStage{"FolderCannotBeMade", [](auto&, Sandbox&) {},
                     "LocalBackupDir=D:\\No\\Backup\r\n", "Error: CreateDirectory ", false}),
    CaseName());

TEST_F(NightWatchTest, IncompleteSettingsStillAlertFromWhatTheFileSays) {
  StartTelegram();
  box.WriteMainSettings("Database=Sales\r\nTgChatId=@nightly\r\nTgBotToken=" + kBotToken.value +
                        "\r\nalertonfailure=Y\r\n");
  RunExpecting(kSettingsIncomplete);
  ASSERT_EQ(telegram->RecordCount(), 1);
  EXPECT_NE(telegram->Record(1, ".json").find(kSettingsIncomplete), std::string::npos);
}

// Nothing listens where the alerts and the heartbeat go: each is given up
// at once, and the run ends as without them.
TEST_F(NightWatchTest, AlertsToDeadServicesChangeNothing) {
  box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
  box.WriteMainSettings(Settings("alertonfailure=Y\r\nHeartbeatUrl=http://127.0.0.1:9/x\r\n"));
  RunExpecting(kDumpFailed);
  EXPECT_EQ(ReadFile(Zip()), kLastWeeksZip);
}

TEST_F(NightWatchTest, SuccessfulRunSendsNoAlert) {
  StartTelegram();
  StartMail();
  box.WriteMainSettings(Settings("alertonfailure=Y\r\n"));
  RunExpecting(nullptr);
  EXPECT_EQ(telegram->RecordCount(), 0);
  EXPECT_EQ(mail->MessageCount(), 0);
}

// --- HeartbeatUrl ---------------------------------------------------------------

TEST_F(NightWatchTest, HeartbeatAfterASuccessfulRun) {
  StartHeartbeat();
  box.WriteMainSettings(Settings("HeartbeatUrl=" + HeartbeatUrl() + "\r\n"));
  RunExpecting(nullptr);
  ASSERT_EQ(heartbeat->RecordCount(), 1);
  EXPECT_NE(heartbeat->Record(1, ".json").find("\"method\": \"GET\", \"path\": \"/ping/night-1\""),
            std::string::npos)
      << heartbeat->Record(1, ".json");
}

TEST_F(NightWatchTest, HeartbeatFailAfterEachFailingStage) {
  for (const char* control : {"STANDIN_SQLCMD_EXIT", "STANDIN_POWERSHELL_EXIT"}) {
    SCOPED_TRACE(control);
    heartbeat.reset();
    fs::remove_all(box.root() / "heartbeat");
    StartHeartbeat();
    box.SetEnvironment("STANDIN_SQLCMD_EXIT", "");
    box.SetEnvironment(control, "1");
    box.WriteMainSettings(Settings("HeartbeatUrl=" + HeartbeatUrl() + "\r\n"));
    RunExpecting(std::string(control).find("SQLCMD") != std::string::npos ? kDumpFailed
                                                                          : kZipFailed);
    ASSERT_EQ(heartbeat->RecordCount(), 1);
    EXPECT_NE(heartbeat->Record(1, ".json").find("\"path\": \"/ping/night-1/fail\""),
              std::string::npos);
  }
}

// The query stays the query: a "/fail" after it would be a success to the
// service. The fragment is the client's own and never sent.
TEST_F(NightWatchTest, HeartbeatFailEndsThePathBeforeTheQuery) {
  StartHeartbeat();
  box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
  box.WriteMainSettings(Settings("HeartbeatUrl=" + HeartbeatUrl() + "?rid=7#night\r\n"));
  RunExpecting(kDumpFailed);
  ASSERT_EQ(heartbeat->RecordCount(), 1);
  EXPECT_NE(heartbeat->Record(1, ".json").find("\"path\": \"/ping/night-1/fail?rid=7\""),
            std::string::npos)
      << heartbeat->Record(1, ".json");
}

TEST_F(NightWatchTest, HeartbeatOfAnotherSchemeIsNotRequested) {
  StartHeartbeat();
  const std::string url = HeartbeatUrl();
  box.WriteMainSettings(Settings("HeartbeatUrl=ftp" + url.substr(4) + "\r\n"));
  RunExpecting(nullptr);
  EXPECT_EQ(heartbeat->RecordCount(), 0);
}

TEST_F(NightWatchTest, StalledHeartbeatServiceCostsOnlyItsLimit) {
  StartHeartbeat({"--stall"});
  box.WriteMainSettings(Settings("HeartbeatUrl=" + HeartbeatUrl() + "\r\n"));
  RunExpecting(nullptr);
  // The service holds the request until it ends itself, after the longest
  // run: the program gave up by its own limit.
  EXPECT_TRUE(heartbeat->Running());
  EXPECT_NE(ReadFile(Zip()), kLastWeeksZip);
}

// --- Proxies --------------------------------------------------------------------

// The standard proxy variables, "{proxy}" standing for the address of a
// proxy stand-in of the test's own.
struct ProxyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool viaProxy;
  friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

class ProxyTest : public NightWatchTest, public ::testing::WithParamInterface<ProxyCase> {};

// The heartbeat, sent by the program itself, and the upload, sent by curl,
// take the same way: both through the proxy the variables name, or both
// straight to their services. The proxy stand-in answers a request itself
// and keeps it, its address whole as a client sends it to a proxy.
TEST_P(ProxyTest, HeartbeatAndUploadFollowTheSameProxyRule) {
  const ProxyCase& c = GetParam();
  const auto proxy = std::make_unique<TestServer>("telegram_server.py", box.root() / "proxy", 0);
  const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy->port());
  for (auto [name, value] : c.environment) {
    if (const std::size_t at = value.find("{proxy}"); at != std::string::npos) {
      value.replace(at, 7, proxyAddress);
    }
    box.SetEnvironment(name, value);
  }
  StartTelegram();
  StartHeartbeat();
  box.WriteMainSettings(Settings("telegrambackup=Y\r\nHeartbeatUrl=" + HeartbeatUrl() + "\r\n"));
  RunExpecting(nullptr);

  // Compared without printing: the upload's address carries the bot token.
  const std::string upload = "\"path\": \"" + std::string(BACKUP_TELEGRAM_API) + "/bot" +
                             kBotToken.value + "/sendDocument\"";
  if (c.viaProxy) {
    ASSERT_EQ(proxy->RecordCount(), 2);
    const std::string records = proxy->Record(1, ".json") + proxy->Record(2, ".json");
    EXPECT_NE(records.find("\"path\": \"" + HeartbeatUrl() + "\""), std::string::npos);
    EXPECT_TRUE(records.find(upload) != std::string::npos);
    EXPECT_EQ(heartbeat->RecordCount(), 0);
    EXPECT_EQ(telegram->RecordCount(), 0);
  } else {
    ASSERT_EQ(telegram->RecordCount(), 1);
    EXPECT_EQ(heartbeat->RecordCount(), 1);
    EXPECT_EQ(proxy->RecordCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ProxyTest,
    ::testing::Values(ProxyCase{"NoneSet", {}, false},
                      ProxyCase{"HttpProxy", {{"http_proxy", "{proxy}"}}, true},
                      ProxyCase{"AllProxy", {{"ALL_PROXY", "{proxy}"}}, true},
                      ProxyCase{"NoProxyNamesTheHost",
                                {{"http_proxy", "{proxy}"}, {"no_proxy", "localhost,127.0.0.1"}},
                                false},
                      // libcurl reads http_proxy in lower case only; Windows finds a
                      // variable by its name in any case, so there HTTP_PROXY is it.
                      ProxyCase{"UpperCaseHttpProxy", {{"HTTP_PROXY", "{proxy}"}}, kUnderWine}),
    CaseName());

// --- The Bot API's rate limit ---------------------------------------------------

struct RateLimitCase {
  const char* name;
  std::vector<std::string> serverArguments;
  int refusals;

  friend void PrintTo(const RateLimitCase& c, std::ostream* os) { *os << c.name; }
};

class RateLimitTest : public NightWatchTest, public ::testing::WithParamInterface<RateLimitCase> {};

// The upload is sent again after a 429, so the archive still reaches the chat.
TEST_P(RateLimitTest, RefusedUploadIsSentAgain) {
  const std::string api = BACKUP_TELEGRAM_API;
  telegram = std::make_unique<TestServer>("telegram_server.py", box.root() / "telegram",
                                          std::stoi(api.substr(api.rfind(':') + 1)),
                                          GetParam().serverArguments);
  box.WriteMainSettings(Settings("telegrambackup=Y\r\n"));
  RunExpecting(nullptr);
  const int answered = GetParam().refusals + 1;
  ASSERT_EQ(telegram->RecordCount(), answered);
  for (int i = 1; i < answered; ++i) {
    EXPECT_NE(telegram->Record(i, ".json").find("\"status\": 429"), std::string::npos);
  }
  EXPECT_EQ(telegram->Record(answered, ".json").find("\"status\""), std::string::npos);
  EXPECT_TRUE(telegram->Record(answered, ".document") == ReadFile(Zip()));
}

INSTANTIATE_TEST_SUITE_P(
    Telegram, RateLimitTest,
    ::testing::Values(
        // The Bot API's own answer: retry_after in the JSON body only; curl
        // waits its retry delay (the test build's 1 s).
        RateLimitCase{"RetryAfterInTheBody", {"--too-many", "1", "--retry-after", "1"}, 1},
        // With a Retry-After header curl waits what it says.
        RateLimitCase{"RetryAfterHeader",
                      {"--too-many", "2", "--retry-after", "1", "--retry-after-header"},
                      2}),
    CaseName());

// --- A copy that failed --------------------------------------------------------

// The share the copy goes to is not there: the archive was made, so the run
// ends as a silent one (no message, status 0), and only the reports tell of
// the copy: an alert by both channels naming it, and the heartbeat's /fail.
TEST_F(NightWatchTest, FailedShareCopyIsReportedButNeverShown) {
  StartTelegram();
  StartMail();
  StartHeartbeat();
  box.WriteMainSettings(
      Settings("networkcopy=Y\r\nNetworkPath=D:\\Missing\\Share\\\r\n"
               "alertonfailure=Y\r\nHeartbeatUrl=" +
               HeartbeatUrl() + "\r\n"));
  RunExpecting(nullptr);
  EXPECT_TRUE(ReadFile(Zip()) != kLastWeeksZip) << "the archive was not made";

  ASSERT_EQ(telegram->RecordCount(), 1);
  const std::string request = telegram->Record(1, ".json");
  EXPECT_TRUE(request.find("/sendMessage\"") != std::string::npos);
  EXPECT_NE(request.find("The backup of Sales on "), std::string::npos) << request.size();
  // The system's text names the file, each system in its own words.
  EXPECT_NE(request.find(": the archive was made, but these copies failed:\\nNetwork copy: "
                         "CopyFile "),
            std::string::npos)
      << request.size();
  EXPECT_NE(request.find("Share"), std::string::npos) << request.size();

  ASSERT_EQ(mail->MessageCount(), 1);
  const MimeEntity message = ParseEntity(mail->Message(1));
  EXPECT_EQ(message.Value("Subject").rfind("Backup copies failed: Sales on ", 0), 0u)
      << message.Value("Subject");
  const std::vector<MimeEntity> parts = MultipartParts(message);
  ASSERT_EQ(parts.size(), 1u);
  const std::string text = DecodeQuotedPrintable(parts[0].body);
  EXPECT_NE(text.find("the archive was made, but these copies failed:"), std::string::npos) << text;
  EXPECT_NE(text.find("\nNetwork copy: CopyFile "), std::string::npos) << text;

  ASSERT_EQ(heartbeat->RecordCount(), 1);
  EXPECT_NE(heartbeat->Record(1, ".json").find("\"path\": \"/ping/night-1/fail\""),
            std::string::npos)
      << heartbeat->Record(1, ".json");
}

// --- None of the new keys -------------------------------------------------------

TEST_F(NightWatchTest, FailedRunWithoutTheNewKeysSendsNothing) {
  StartTelegram();
  StartMail();
  StartHeartbeat();
  box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
  box.WriteMainSettings(Settings("telegrambackup=Y\r\ngmailbackup=Y\r\n"));
  RunExpecting(kDumpFailed);
  EXPECT_EQ(box.CallCount("sqlcmd"), 1);
  EXPECT_EQ(telegram->RecordCount(), 0);
  EXPECT_EQ(mail->MessageCount(), 0);
  EXPECT_EQ(heartbeat->RecordCount(), 0);
}

}  // namespace
}  // namespace backup::testing
