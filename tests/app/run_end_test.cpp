#include "app/run_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/app/recording_reports.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;
using testing::RecordingReports;

// --- The alert's text ------------------------------------------------------------

TEST(AlertText, SubjectNamesDatabaseAndComputer) {
  const FailedRun run{
      "Sales", "SQLSRV01", "2026-12-18 02:00:05", {"Database backup failed.", "", ""}};
  EXPECT_EQ(AlertSubject(run), "Backup failed: Sales on SQLSRV01");
}

struct AlertTextCase {
  const char* name;
  RunEndTexts end;
  std::string afterTheMessage;  // the text's lines after the message's own
};

class AlertTextTest : public ::testing::TestWithParam<AlertTextCase> {};

// The message on its line, the reason's lines right after it, the tool's
// output under a heading of its own.
TEST_P(AlertTextTest, NamesDatabaseComputerTimeMessageAndWhatIsKnown) {
  const FailedRun run{"Sales", "SQLSRV01", "2026-12-18 02:00:05", GetParam().end};
  EXPECT_EQ(AlertText(run), "The backup of Sales on SQLSRV01 failed at 2026-12-18 02:00:05:\n" +
                                GetParam().end.message + "\n" + GetParam().afterTheMessage);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, AlertTextTest,
    ::testing::Values(
        AlertTextCase{"MessageAlone", {"Database backup failed.", "", ""}, ""},
        AlertTextCase{
            "ToolOutput",
            {"Database backup failed.", "", "Operating system error 5(Access is denied.)"},
            "\nThe tool's last output:\nOperating system error 5(Access is denied.)\n"},
        AlertTextCase{"Reason",
                      {"ZIP compression failed.", "WinRAR was not found: looked for C:\\W.exe", ""},
                      "WinRAR was not found: looked for C:\\W.exe\n"},
        AlertTextCase{"ReasonAndToolOutput",
                      {"Database backup failed.", "sqlcmd ended with exit status 1", "Msg 3201"},
                      "sqlcmd ended with exit status 1\n\nThe tool's last output:\nMsg 3201\n"}),
    testing::CaseName());

TEST(RunEndTexts, DetailsAreTheReasonsLinesThenTheTools) {
  EXPECT_EQ((RunEndTexts{"m", "", ""}).Details(), "");
  EXPECT_EQ((RunEndTexts{"m", "why", ""}).Details(), "why");
  EXPECT_EQ((RunEndTexts{"m", "", "a\r\nb"}).Details(), "a\r\nb");
  EXPECT_EQ((RunEndTexts{"m", "why\nmore", "a\r\nb"}).Details(), "why\nmore\na\r\nb");
}

// --- What goes out at the end of a run -------------------------------------------

struct ReportCase {
  const char* name;
  std::string settings;  // key=value lines, "\n" between them
  const char* message;   // nullptr: a silent run
  std::vector<std::string> sent;
};

// The settings of key=value lines, "\n" between them.
SettingsStore SettingsOf(const std::string& text) {
  SettingsStore settings;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    settings.Store(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  return settings;
}

class ReportRunEndTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportRunEndTest, SendsWhatTheKeysAskFor) {
  FakePlatform platform;
  RecordingReports reports;
  const SettingsStore settings = SettingsOf(GetParam().settings);
  ReportRunEnd(platform, settings, reports, OutgoingText(settings),
               {GetParam().message ? GetParam().message : "", "", ""});
  EXPECT_EQ(reports.sent, GetParam().sent);
}

// A report that cannot be sent is dropped where it is sent: the interface
// itself promises that no report throws, so that none can change how the
// run ends.
TEST(RunReports, NoReportCanThrow) {
  RecordingReports reports;
  RunReports& any = reports;
  const TelegramChat chat;
  const MailAccount account;
  const std::string text;
  static_assert(noexcept(any.SendTelegramAlert(chat, text)));
  static_assert(noexcept(any.SendMailAlert(account, text, text)));
  static_assert(noexcept(any.RequestHeartbeat(text)));
  SUCCEED();
}

const std::string kTelegram = "TgChatId=@ops\nTgBotToken=1:tok\n";
const std::string kMail = "GmailUser=a@example.com\nGmailAppPass=pw\nGmailTo=ops@example.com\n";
const char* kDumpFailed = "Database backup failed.";

INSTANTIATE_TEST_SUITE_P(
    Keys, ReportRunEndTest,
    ::testing::Values(
        ReportCase{"NoNewKeysSendNothingOnFailure", kTelegram + kMail, kDumpFailed, {}},
        ReportCase{"NoNewKeysSendNothingOnSuccess", kTelegram + kMail, nullptr, {}},
        ReportCase{"AlertGoesBothWays",
                   "alertonfailure=Y\nDatabase=Sales\n" + kTelegram + kMail,
                   kDumpFailed,
                   {"TelegramAlert 1:tok @ops",
                    "MailAlert Backup failed: Sales on SQLSRV01 to ops@example.com"}},
        ReportCase{"LowerCaseFlag",
                   "alertonfailure=y\n" + kTelegram,
                   "ZIP compression failed.",
                   {"TelegramAlert 1:tok @ops"}},
        ReportCase{"YesIsNotAFlag", "alertonfailure=Yes\n" + kTelegram, kDumpFailed, {}},
        ReportCase{"NoAlertAfterASilentRun", "alertonfailure=Y\n" + kTelegram + kMail, nullptr, {}},
        ReportCase{"TelegramNeedsTheToken",
                   "alertonfailure=Y\nTgChatId=@ops\nTgBotToken=\n",
                   kDumpFailed,
                   {}},
        ReportCase{"TelegramNeedsTheChat", "alertonfailure=Y\nTgBotToken=1:tok\n", kDumpFailed, {}},
        ReportCase{"MailNeedsTheRecipient",
                   "alertonfailure=Y\nGmailUser=a@example.com\nGmailAppPass=pw\n",
                   kDumpFailed,
                   {}},
        ReportCase{"MailNeedsThePassword",
                   "alertonfailure=Y\nGmailUser=a@example.com\nGmailTo=ops@example.com\n",
                   kDumpFailed,
                   {}},
        // The distribution flags are for the archive; the alert goes anyway.
        ReportCase{"DistributionFlagsOffDoNotMatter",
                   "alertonfailure=Y\ntelegrambackup=N\ngmailbackup=N\n" + kTelegram,
                   "Error: stage broke",
                   {"TelegramAlert 1:tok @ops"}},
        ReportCase{"HeartbeatOnSuccess",
                   "HeartbeatUrl=https://hc-ping.com/abc",
                   nullptr,
                   {"Heartbeat https://hc-ping.com/abc"}},
        ReportCase{"HeartbeatFailOnFailure",
                   "HeartbeatUrl=http://hc.local/abc",
                   "settings.txt missing or incomplete.",
                   {"Heartbeat http://hc.local/abc/fail"}},
        ReportCase{"HeartbeatFailBeforeTheQuery",
                   "HeartbeatUrl=https://hc-ping.com/abc?rid=7",
                   kDumpFailed,
                   {"Heartbeat https://hc-ping.com/abc/fail?rid=7"}},
        ReportCase{"SchemeInAnyCase",
                   "HeartbeatUrl=HTTPS://hc-ping.com/abc",
                   nullptr,
                   {"Heartbeat HTTPS://hc-ping.com/abc"}},
        ReportCase{"AlertBeforeHeartbeat",
                   "alertonfailure=Y\nHeartbeatUrl=http://h/x\n" + kTelegram,
                   kDumpFailed,
                   {"TelegramAlert 1:tok @ops", "Heartbeat http://h/x/fail"}},
        ReportCase{"FileSchemeIgnored", "HeartbeatUrl=file:///etc/passwd", nullptr, {}},
        ReportCase{"FtpSchemeIgnored", "HeartbeatUrl=ftp://h/x", kDumpFailed, {}},
        ReportCase{"NoSchemeIgnored", "HeartbeatUrl=hc-ping.com/abc", nullptr, {}},
        ReportCase{"LeadingSpaceIsNoScheme", "HeartbeatUrl=\thttp://h/x", nullptr, {}}),
    testing::CaseName());

TEST(ReportRunEnd, AlertTextComesFromThePlatformAndTheTool) {
  FakePlatform platform;
  RecordingReports reports;
  SettingsStore settings;
  settings.Store("alertonfailure", "Y");
  settings.Store("Database", "Sales");
  settings.Store("TgChatId", "@ops");
  settings.Store("TgBotToken", "1:tok");
  const RunEndTexts end{"Database backup failed.", "sqlcmd ended with exit status 1", "Msg 3201"};
  ReportRunEnd(platform, settings, reports, OutgoingText(settings), end);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0], AlertText({"Sales", "SQLSRV01", "2026-12-18 02:00:05", end}));
}

TEST(ReportRunEnd, HostThatCannotSayStillGetsItsAlert) {
  FakePlatform platform;
  platform.FailOn("ComputerName", "", "broken");
  platform.FailOn("LocalTime", "", "broken");
  RecordingReports reports;
  SettingsStore settings;
  settings.Store("alertonfailure", "Y");
  settings.Store("TgChatId", "@ops");
  settings.Store("TgBotToken", "1:tok");
  ReportRunEnd(platform, settings, reports, OutgoingText(settings),
               {"ZIP compression failed.", "", ""});
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0],
            AlertText({"", "unknown", "unknown", {"ZIP compression failed.", "", ""}}));
}

// --- A run whose copies failed or warned -----------------------------------------

const CopyReport kShareFailed{"Network copy", CopyOutcome::Failed("CopyFile \\\\srv\\x: gone")};
const CopyReport kS3Failed{"S3 upload", CopyOutcome::Failed("S3 answered 403 AccessDenied")};
const CopyReport kMailArrived{"Mail", {}};
const CopyReport kAzureWarned{"Azure upload", {std::nullopt, "the SAS expires on 2026-12-24"}};
const CopyReport kAzureFailedAndWarned{"Azure upload",
                                       {"Azure answered 500", "the SAS expires on 2026-12-24"}};

struct CopiesTextCase {
  const char* name;
  CopyReports copies;
  std::string subject;
  std::string text;
};

class CopiesAlertTest : public ::testing::TestWithParam<CopiesTextCase> {};

TEST_P(CopiesAlertTest, NamesEachCopyWithItsReason) {
  const CopiedRun run{"Sales", "SQLSRV01", "2026-12-18 02:00:05", GetParam().copies};
  EXPECT_EQ(CopiesAlertSubject(run), GetParam().subject);
  EXPECT_EQ(CopiesAlertText(run), GetParam().text);
}

const std::string kMadeButFailed =
    "The backup of Sales on SQLSRV01 at 2026-12-18 02:00:05: the archive was made, but these "
    "copies failed:\n";
const std::string kMadeButWarned =
    "The backup of Sales on SQLSRV01 at 2026-12-18 02:00:05: the archive was made and copied, "
    "but:\n";

INSTANTIATE_TEST_SUITE_P(
    Copies, CopiesAlertTest,
    ::testing::Values(
        CopiesTextCase{"OneFailed",
                       {kMailArrived, kShareFailed},
                       "Backup copies failed: Sales on SQLSRV01",
                       kMadeButFailed + "Network copy: CopyFile \\\\srv\\x: gone\n"},
        CopiesTextCase{"TwoFailedInTheirOrder",
                       {kShareFailed, kMailArrived, kS3Failed},
                       "Backup copies failed: Sales on SQLSRV01",
                       kMadeButFailed + "Network copy: CopyFile \\\\srv\\x: gone\n"
                                        "S3 upload: S3 answered 403 AccessDenied\n"},
        CopiesTextCase{"WarningAlone",
                       {kMailArrived, kAzureWarned},
                       "Backup warning: Sales on SQLSRV01",
                       kMadeButWarned + "Azure upload: the SAS expires on 2026-12-24\n"},
        CopiesTextCase{"FailureAndWarningOfOneCopy",
                       {kAzureFailedAndWarned},
                       "Backup copies failed: Sales on SQLSRV01",
                       kMadeButFailed + "Azure upload: Azure answered 500\n"
                                        "\nTo see to as well, before a later night fails:\n"
                                        "Azure upload: the SAS expires on 2026-12-24\n"}),
    testing::CaseName());

struct CopiesReportCase {
  const char* name;
  std::string settings;  // key=value lines, "\n" between them
  const char* message;   // nullptr: a silent run
  CopyReports copies;
  std::vector<std::string> sent;
};

class ReportCopiesTest : public ::testing::TestWithParam<CopiesReportCase> {};

TEST_P(ReportCopiesTest, SendsWhatTheKeysAndTheCopiesAskFor) {
  FakePlatform platform;
  RecordingReports reports;
  const SettingsStore settings =
      SettingsOf("Database=Sales\n" + kTelegram + kMail + GetParam().settings);
  ReportRunEnd(platform, settings, reports, OutgoingText(settings),
               {GetParam().message ? GetParam().message : "", "", ""}, GetParam().copies);
  EXPECT_EQ(reports.sent, GetParam().sent);
}

const std::string kBoth = "alertonfailure=Y\nHeartbeatUrl=https://hc/x";

INSTANTIATE_TEST_SUITE_P(
    Copies, ReportCopiesTest,
    ::testing::Values(
        CopiesReportCase{"FailedCopyAlertsBothWaysAndFailsTheHeartbeat",
                         kBoth,
                         nullptr,
                         {kMailArrived, kShareFailed},
                         {"TelegramAlert 1:tok @ops",
                          "MailAlert Backup copies failed: Sales on SQLSRV01 to ops@example.com",
                          "Heartbeat https://hc/x/fail"}},
        CopiesReportCase{"WarningAlertsWithThePlainHeartbeat",
                         kBoth,
                         nullptr,
                         {kAzureWarned},
                         {"TelegramAlert 1:tok @ops",
                          "MailAlert Backup warning: Sales on SQLSRV01 to ops@example.com",
                          "Heartbeat https://hc/x"}},
        CopiesReportCase{"CopiesThatArrivedSendOnlyTheHeartbeat",
                         kBoth,
                         nullptr,
                         {kMailArrived},
                         {"Heartbeat https://hc/x"}},
        CopiesReportCase{"AlertonfailureOffSendsNoAlert",
                         "alertonfailure=N\nHeartbeatUrl=https://hc/x",
                         nullptr,
                         {kShareFailed, kAzureWarned},
                         {"Heartbeat https://hc/x/fail"}},
        // A failed run's alert is the failure's, as before.
        CopiesReportCase{"FailedRunSendsItsOwnAlert",
                         kBoth,
                         kDumpFailed,
                         {kShareFailed},
                         {"TelegramAlert 1:tok @ops",
                          "MailAlert Backup failed: Sales on SQLSRV01 to ops@example.com",
                          "Heartbeat https://hc/x/fail"}}),
    testing::CaseName());

}  // namespace
}  // namespace backup
