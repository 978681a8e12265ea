#include "app/backup_run.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "tests/app/recording_reports.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;
using testing::RecordingReports;

// Stages that write what they were called with into the platform's journal,
// so the order of stages, pauses and messages reads as one list.
class RecordingStages : public BackupStages {
 public:
  explicit RecordingStages(FakePlatform& platform) : platform_(platform) {}

  bool dumpResult = true;
  bool zipResult = true;
  // Thrown from the named stage, to show that a stage's failure can't escape.
  std::string throwFrom;

  StageResult BackupDatabase(const SettingsStore&, const std::string& bakPath) override {
    Record("BackupDatabase " + bakPath);
    return {dumpResult, reason, toolOutput};
  }
  StageResult MakeZipFile(const SettingsStore&, const std::string& sourcePath,
                          const std::string& archivePath) override {
    Record("MakeZipFile " + sourcePath + " " + archivePath);
    return {zipResult, reason, toolOutput};
  }
  // Each destination's stage as the journal names it, after the stage
  // methods it once was; the share and the mail name the archive too.
  // Any other destination by the name of its copy.
  std::optional<CopyOutcome> Send(const Destination& destination, const SettingsStore&,
                                  const NightSet& set) override {
    struct Named {
      std::string_view switchKey;
      std::string name;
      bool withLabel;
    };
    static const Named kNames[] = {{"networkcopy", "CopyToNetwork", true},
                                   {"gmailbackup", "SendGmail", true},
                                   {"telegrambackup", "SendTelegram", false},
                                   {"s3upload", "UploadToS3", false},
                                   {"azureupload", "UploadToAzure", false}};
    for (const Named& named : kNames) {
      if (named.switchKey != destination.settings.switchKey) continue;
      Record(named.name + " " + set.zipPath + (named.withLabel ? " " + set.archiveLabel : ""));
      // The upload to Telegram is not awaited.
      if (named.name == "SendTelegram") return std::nullopt;
      return outcomes[named.name];
    }
    const std::string name(destination.copyName);
    Record(name + " " + set.zipPath);
    return outcomes[name];
  }
  // What each copying stage returns, by its name; every copy arrives by
  // default.
  std::map<std::string, CopyOutcome> outcomes;
  // Why either stage failed, and what its tool printed.
  std::string reason;
  std::string toolOutput;

 private:
  void Record(const std::string& line) {
    platform_.journal.push_back(line);
    if (line.rfind(throwFrom + " ", 0) == 0 && !throwFrom.empty()) throw Failure("stage broke");
  }
  FakePlatform& platform_;
};

class BackupRunTest : public ::testing::Test {
 protected:
  void WriteMainSettings(const std::string& text) { platform.AddFile(kMainSettingsPath, text); }
  void WriteOptionalSettings(const std::string& text) {
    platform.AddFile(kOptionalSettingsPath, text);
  }
  int Run() { return RunBackup(platform, stages, reports); }

  // Journal lines of the run itself and its stages, leaving out file reads.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const std::string& line : platform.journal) {
      if (line.rfind("ReadLines", 0) != 0) steps.push_back(line);
    }
    return steps;
  }

  FakePlatform platform;
  RecordingStages stages{platform};
  RecordingReports reports{platform.journal};
};

TEST_F(BackupRunTest, FullRunDrivesEveryStageInOrder) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(
      "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nnetworkcopy=Y\r\ngmailbackup=y\r\n"
      "telegrambackup=Y\r\nazureupload=Y\r\ns3upload=y\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "BackupDatabase D:\\Backup\\Sales.bak",
                         "Sleep 2000",
                         "MakeZipFile D:\\Backup\\Sales.bak D:\\Backup\\Sales_Mon.zip",
                         "CopyToNetwork D:\\Backup\\Sales_Mon.zip Sales_Mon",
                         "SendGmail D:\\Backup\\Sales_Mon.zip Sales_Mon",
                         "SendTelegram D:\\Backup\\Sales_Mon.zip",
                         "UploadToS3 D:\\Backup\\Sales_Mon.zip",
                         "UploadToAzure D:\\Backup\\Sales_Mon.zip",
                     }));
  EXPECT_TRUE(platform.criticalMessages.empty());
}

TEST_F(BackupRunTest, MissingFolderIsCreatedFirst) {
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n");
  EXPECT_EQ(Run(), 0);
  ASSERT_GE(Steps().size(), 2u);
  EXPECT_EQ(Steps()[0], "CreateDirectory D:\\Backup");
  EXPECT_EQ(Steps()[1], "BackupDatabase D:\\Backup\\Sales.bak");
}

TEST_F(BackupRunTest, FolderNamingAnExistingFileIsNotCreated) {
  platform.AddFile("D:\\Backup", "not a folder");
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n");
  stages.dumpResult = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(platform.JournalOf("CreateDirectory").empty());
  EXPECT_EQ(platform.criticalMessages, std::vector<std::string>{"Database backup failed."});
}

TEST_F(BackupRunTest, FlagsAreTestedEachOnItsOwn) {
  struct Case {
    const char* flags;
    std::vector<std::string> distribution;
  };
  const Case cases[] = {
      {"", {}},
      {"networkcopy=y\r\n", {"CopyToNetwork"}},
      {"networkcopy=Yes\r\ngmailbackup=1\r\ntelegrambackup=true\r\n", {}},
      {"gmailbackup=Y\r\n", {"SendGmail"}},
      {"telegrambackup=y\r\nnetworkcopy=Y\r\n", {"CopyToNetwork", "SendTelegram"}},
      {"Networkcopy=Y\r\n", {}},
      {"s3upload=y\r\n", {"UploadToS3"}},
      {"azureupload=Y\r\ntelegrambackup=Y\r\n", {"SendTelegram", "UploadToAzure"}},
      {"s3upload=Yes\r\nazureupload=1\r\nS3upload=Y\r\n", {}},
  };
  for (const Case& c : cases) {
    FakePlatform fresh;
    RecordingStages freshStages(fresh);
    RecordingReports freshReports(fresh.journal);
    fresh.AddDirectory("D:\\Backup");
    fresh.AddFile(kMainSettingsPath, std::string("LocalBackupDir=D:\\Backup\r\n") + c.flags);
    RunBackup(fresh, freshStages, freshReports);
    std::vector<std::string> ran;
    for (const char* stage :
         {"CopyToNetwork", "SendGmail", "SendTelegram", "UploadToS3", "UploadToAzure"}) {
      if (!fresh.JournalOf(stage).empty()) ran.push_back(stage);
    }
    EXPECT_EQ(ran, c.distribution) << c.flags;
  }
}

TEST_F(BackupRunTest, MissingMainSettingsShowsOnlyTheSettingsMessage) {
  WriteOptionalSettings("LocalBackupDir=D:\\Backup\r\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Steps(), std::vector<std::string>{"ShowCritical settings.txt missing or incomplete."});
  EXPECT_TRUE(platform.JournalOf("ReadLines").empty());
  EXPECT_EQ(platform.criticalDetails,
            std::vector<std::string>{"d:\\korvalendium\\settings.txt was not found (a hidden or "
                                     "system file does not count)"});
}

TEST_F(BackupRunTest, LocalBackupDirOnlyInOptionalFileIsIncomplete) {
  WriteMainSettings("Database=Sales\r\n");
  WriteOptionalSettings("LocalBackupDir=D:\\Backup\r\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Steps(), std::vector<std::string>{"ShowCritical settings.txt missing or incomplete."});
  EXPECT_EQ(platform.JournalOf("ReadLines"),
            std::vector<std::string>{std::string("ReadLines ") + kMainSettingsPath});
  EXPECT_EQ(platform.criticalDetails,
            std::vector<std::string>{"d:\\korvalendium\\settings.txt has no line "
                                     "LocalBackupDir=... (keys are case-sensitive; lines must end "
                                     "with CR LF)"});
}

TEST_F(BackupRunTest, OptionalFileReplacesAnyKeyAfterTheCheck) {
  platform.AddDirectory("E:\\Other");
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n");
  WriteOptionalSettings("LocalBackupDir=E:\\Other\r\nDatabase=Hr\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Steps()[0], "BackupDatabase E:\\Other\\Hr.bak");
}

TEST_F(BackupRunTest, HiddenOptionalFileIsNotMerged) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n");
  WriteOptionalSettings("Database=Hr\r\n");
  platform.files[kOptionalSettingsPath].hidden = true;
  Run();
  EXPECT_EQ(Steps()[0], "BackupDatabase D:\\Backup\\Sales.bak");
}

TEST_F(BackupRunTest, FailedDumpStopsBeforeThePause) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nnetworkcopy=Y\r\n");
  stages.dumpResult = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"BackupDatabase D:\\Backup\\Sales.bak",
                                               "ShowCritical Database backup failed."}));
}

TEST_F(BackupRunTest, FailedCompressionStopsBeforeDistribution) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(
      "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nnetworkcopy=Y\r\ntelegrambackup=Y\r\n");
  stages.zipResult = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{"BackupDatabase D:\\Backup\\Sales.bak", "Sleep 2000",
                                      "MakeZipFile D:\\Backup\\Sales.bak D:\\Backup\\Sales_Mon.zip",
                                      "ShowCritical ZIP compression failed."}));
}

// The description is the message; after it, which setting named the folder
// and the rule an administrator needs to mend it.
TEST_F(BackupRunTest, FolderThatCannotBeCreatedEndsWithItsDescription) {
  WriteMainSettings("LocalBackupDir=D:\\No\\Such\\Parent\r\nDatabase=Sales\r\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(platform.criticalMessages,
            std::vector<std::string>{
                "Error: CreateDirectory: The system cannot find the path specified."});
  EXPECT_EQ(platform.criticalDetails,
            std::vector<std::string>{"LocalBackupDir is D:\\No\\Such\\Parent: only its last "
                                     "folder is made; the drive and the folders above it must "
                                     "exist"});
  EXPECT_TRUE(platform.JournalOf("BackupDatabase").empty());
}

TEST_F(BackupRunTest, UnreadableSettingsEndWithTheDescription) {
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\n");
  platform.FailOn("ReadLines", kMainSettingsPath, "ReadLines: Access is denied.");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(platform.criticalMessages,
            std::vector<std::string>{"Error: ReadLines: Access is denied."});
  EXPECT_EQ(platform.criticalDetails, std::vector<std::string>{""});
}

TEST_F(BackupRunTest, OverlongKeyInOptionalFileEndsTheRunBeforeAnyStage) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\n");
  WriteOptionalSettings(std::string(32766, 'k') + "=v\r\n");
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(platform.criticalMessages.size(), 1u);
  EXPECT_EQ(platform.criticalMessages[0].rfind("Error: ", 0), 0u);
  EXPECT_NE(platform.criticalMessages[0].find("overflow"), std::string::npos);
  EXPECT_TRUE(platform.JournalOf("BackupDatabase").empty());
}

TEST_F(BackupRunTest, EmptyFolderValueGoesOnWithRootedNames) {
  WriteMainSettings("LocalBackupDir=\r\nDatabase=Sales\r\n");
  platform.AddDirectory("");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Steps()[0], "BackupDatabase \\Sales.bak");
}

// --- The reports at the end of a run ----------------------------------------------

constexpr const char* kReportingSettings =
    "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nalertonfailure=Y\r\nTgChatId=@ops\r\n"
    "TgBotToken=1:tok\r\nHeartbeatUrl=https://hc.example/abc\r\n";

TEST_F(BackupRunTest, FailureIsReportedBeforeTheMessageIsShown) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(kReportingSettings);
  stages.dumpResult = false;
  stages.reason = "sqlcmd ended with exit status 1";
  stages.toolOutput = "Msg 3201\r\n";
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{
                "BackupDatabase D:\\Backup\\Sales.bak", "TelegramAlert 1:tok @ops",
                "Heartbeat https://hc.example/abc/fail", "ShowCritical Database backup failed."}));
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find("Database backup failed.\nsqlcmd ended with exit status 1\n"),
            std::string::npos)
      << reports.texts[0];
  EXPECT_NE(reports.texts[0].find("Msg 3201"), std::string::npos);
  // Shown with the message after the reason, its line ends trimmed as in the
  // alert.
  EXPECT_EQ(platform.criticalDetails,
            std::vector<std::string>{"sqlcmd ended with exit status 1\nMsg 3201"});
}

TEST_F(BackupRunTest, SuccessfulRunEndsWithTheHeartbeat) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(std::string(kReportingSettings) + "telegrambackup=Y\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Steps().back(), "Heartbeat https://hc.example/abc");
  EXPECT_EQ(Steps()[Steps().size() - 2], "SendTelegram D:\\Backup\\Sales_Mon.zip");
  EXPECT_TRUE(platform.JournalOf("TelegramAlert").empty());
}

TEST_F(BackupRunTest, StageReasonAloneFollowsTheMessage) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings("LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n");
  stages.zipResult = false;
  stages.reason = "WinRAR was not found: looked for C:\\Tools\\Backup\\WinRAR.exe\r\n";
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(platform.criticalMessages, std::vector<std::string>{"ZIP compression failed."});
  EXPECT_EQ(
      platform.criticalDetails,
      std::vector<std::string>{"WinRAR was not found: looked for C:\\Tools\\Backup\\WinRAR.exe"});
}

TEST_F(BackupRunTest, OnlyAFailedToolsOutputGoesIntoTheAlert) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(kReportingSettings);
  WriteOptionalSettings("x=y\r\n");
  platform.FailOn("ReadLines", kOptionalSettingsPath, "ReadLines: Access is denied.");
  stages.reason = "old reason";
  stages.toolOutput = "old output";
  EXPECT_EQ(Run(), 1);
  // The keys of the main file were read before the failure, so they count.
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find("Error: ReadLines: Access is denied."), std::string::npos);
  EXPECT_EQ(reports.texts[0].find("old output"), std::string::npos);
  EXPECT_EQ(reports.texts[0].find("old reason"), std::string::npos);
  EXPECT_EQ(platform.criticalMessages,
            std::vector<std::string>{"Error: ReadLines: Access is denied."});
  EXPECT_EQ(platform.criticalDetails, std::vector<std::string>{""});
}

// Each secret of the settings, wherever the run's texts picked it up.
constexpr const char* kSecretSettings =
    "Password=SqlPw-1\r\nzippassword=ZipPw-2\r\nGmailAppPass=MailPw-3\r\n";

TEST_F(BackupRunTest, EveryTextLeavesThroughTheOneExit) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(std::string(kReportingSettings) + kSecretSettings);
  stages.dumpResult = false;
  stages.reason = "RunCommand SqlPw-1: ZipPw-2 \x1b[2J\xFF";
  stages.toolOutput = "SQLCMDPASSWORD=SqlPw-1\r\n-pZipPw-2 MailPw-3 1:tok \x1b[2J\xFF\r\n";
  EXPECT_EQ(Run(), 1);
  const std::string maskedReason = "RunCommand ********: ******** \\x1b[2J\xEF\xBF\xBD";
  const std::string masked =
      "SQLCMDPASSWORD=********\r\n-p******** ******** ******** \\x1b[2J\xEF\xBF\xBD";
  EXPECT_EQ(platform.criticalMessages, std::vector<std::string>{"Database backup failed."});
  EXPECT_EQ(platform.criticalDetails, std::vector<std::string>{maskedReason + "\n" + masked});
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find(maskedReason + "\n"), std::string::npos) << reports.texts[0];
  EXPECT_NE(reports.texts[0].find(masked), std::string::npos) << reports.texts[0];
}

TEST_F(BackupRunTest, FailureTextsAreMaskedToo) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(std::string(kReportingSettings) + kSecretSettings);
  WriteOptionalSettings("x=y\r\n");
  platform.FailOn("ReadLines", kOptionalSettingsPath, "ReadLines SqlPw-1: Access is denied.");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(platform.criticalMessages,
            std::vector<std::string>{"Error: ReadLines ********: Access is denied."});
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0].find("SqlPw-1"), std::string::npos);
}

// A file saved with LF line ends is one line: its first value holds the
// rest of the file. Such a value is refused before anything is made or
// started, on every system, whichever file it came from.
struct LineFeedCase {
  const char* name;
  std::string mainSettings;
  std::string optionalSettings;
  std::string key;  // the key the message names

  friend void PrintTo(const LineFeedCase& c, std::ostream* os) { *os << c.name; }
};

class LineFeedSettingsTest : public BackupRunTest,
                             public ::testing::WithParamInterface<LineFeedCase> {};

TEST_P(LineFeedSettingsTest, MakesNoFolderAndStartsNothing) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(GetParam().mainSettings);
  WriteOptionalSettings(GetParam().optionalSettings);
  EXPECT_EQ(Run(), 1);
  const std::string message = "Error: the value of " + GetParam().key +
                              " holds a line feed: settings.txt needs CR LF line ends";
  EXPECT_EQ(platform.criticalMessages, std::vector<std::string>{message});
  // Not the value once more: it would show the rest of the file.
  EXPECT_EQ(platform.criticalDetails, std::vector<std::string>{""});
  // No folder, no stage: the alert the second file asks for, then the message.
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{"TelegramAlert 1:tok @ops", "ShowCritical " + message}));
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0].find("SqlPw-1"), std::string::npos);
  EXPECT_EQ(reports.texts[0].find("9:tk"), std::string::npos);
}

constexpr const char* kAlertSettings = "alertonfailure=Y\r\nTgChatId=@ops\r\nTgBotToken=1:tok\r\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, LineFeedSettingsTest,
    ::testing::Values(
        // The folder's name would carry the password: a name Linux allows.
        LineFeedCase{"MainFileSavedWithLf",
                     "LocalBackupDir=D:\\Backup\nDatabase=Sales\nPassword=SqlPw-1\nTgBotToken=9:tk",
                     kAlertSettings, "LocalBackupDir"},
        // One line of the second file saved apart: the folder exists and
        // would do, the dump would be given the wrong database.
        LineFeedCase{"OneLineOfTheSecondFile", "LocalBackupDir=D:\\Backup\r\n",
                     std::string(kAlertSettings) + "Database=Sales\nPassword=SqlPw-1\r\n",
                     "Database"}),
    testing::CaseName());

TEST_F(BackupRunTest, RunWithoutTheNewKeysReportsNothing) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(
      "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nTgChatId=@ops\r\nTgBotToken=1:tok\r\n"
      "GmailUser=a@example.com\r\nGmailAppPass=pw\r\nGmailTo=ops@example.com\r\n");
  stages.zipResult = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Steps().back(), "ShowCritical ZIP compression failed.");
  EXPECT_TRUE(platform.JournalOf("TelegramAlert").empty());
  EXPECT_TRUE(platform.JournalOf("MailAlert").empty());
  EXPECT_TRUE(platform.JournalOf("Heartbeat").empty());
}

// --- The copies of the archive, reported ------------------------------------------

constexpr const char* kChat = "TgChatId=@ops\r\nTgBotToken=1:tok\r\n";
constexpr const char* kAlertOn = "alertonfailure=Y\r\n";
constexpr const char* kHeartbeat = "HeartbeatUrl=https://hc.example/abc\r\n";
constexpr const char* kAllCopies =
    "networkcopy=Y\r\ngmailbackup=Y\r\ntelegrambackup=Y\r\ns3upload=Y\r\nazureupload=Y\r\n";
const CopyOutcome kArrived;
const CopyOutcome kShareMissing =
    CopyOutcome::Failed("CopyFile \\\\srv\\bk\\Sales_Mon.zip: The network path was not found.");
const CopyOutcome kSasExpiresSoon{std::nullopt, "the SAS token expires on 2026-12-24"};

// What a run whose archive was made sends after its last stage, by which
// copies failed or warned and which reports are set.
struct CopyReportCase {
  const char* name;
  std::string settings;
  std::map<std::string, CopyOutcome> outcomes;
  std::vector<std::string> reports;  // the journal after the last stage
};

class CopyReportTest : public ::testing::TestWithParam<CopyReportCase> {};

TEST_P(CopyReportTest, FailedCopyIsReportedAfterTheLastStageAndNeverShown) {
  FakePlatform platform;
  RecordingStages stages(platform);
  RecordingReports reports(platform.journal);
  stages.outcomes = GetParam().outcomes;
  platform.AddDirectory("D:\\Backup");
  platform.AddFile(kMainSettingsPath,
                   "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n" + GetParam().settings);
  EXPECT_EQ(RunBackup(platform, stages, reports), 0);
  EXPECT_TRUE(platform.criticalMessages.empty());
  std::vector<std::string> after;
  bool stagesOver = false;
  for (const std::string& line : platform.journal) {
    const bool stage = line.starts_with("CopyToNetwork") || line.starts_with("SendGmail") ||
                       line.starts_with("SendTelegram") || line.starts_with("Upload") ||
                       line.starts_with("MakeZipFile");
    if (stage) {
      ASSERT_FALSE(stagesOver) << line << " came after a report";
      after.clear();
    } else if (line.starts_with("TelegramAlert") || line.starts_with("MailAlert") ||
               line.starts_with("Heartbeat")) {
      stagesOver = true;
      after.push_back(line);
    }
  }
  EXPECT_EQ(after, GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CopyReportTest,
    ::testing::Values(
        CopyReportCase{"AllArrive",
                       std::string(kAllCopies) + kAlertOn + kChat + kHeartbeat,
                       {},
                       {"Heartbeat https://hc.example/abc"}},
        CopyReportCase{"ShareCopyFails",
                       std::string(kAllCopies) + kAlertOn + kChat + kHeartbeat,
                       {{"CopyToNetwork", kShareMissing}},
                       {"TelegramAlert 1:tok @ops", "Heartbeat https://hc.example/abc/fail"}},
        CopyReportCase{"EachCopyCanFail",
                       std::string(kAllCopies) + kAlertOn + kChat + kHeartbeat,
                       {{"SendGmail", CopyOutcome::Failed("no")},
                        {"UploadToS3", CopyOutcome::Failed("no")},
                        {"UploadToAzure", CopyOutcome::Failed("no")}},
                       {"TelegramAlert 1:tok @ops", "Heartbeat https://hc.example/abc/fail"}},
        CopyReportCase{"FailureWithoutAlertonfailureOnlyFailsTheHeartbeat",
                       std::string(kAllCopies) + kChat + kHeartbeat,
                       {{"UploadToS3", CopyOutcome::Failed("no")}},
                       {"Heartbeat https://hc.example/abc/fail"}},
        CopyReportCase{"FailureWithoutEitherKeySendsNothing",
                       std::string(kAllCopies) + kChat,
                       {{"CopyToNetwork", kShareMissing}},
                       {}},
        CopyReportCase{"WarningAlertsButTheHeartbeatStaysPlain",
                       std::string(kAllCopies) + kAlertOn + kChat + kHeartbeat,
                       {{"UploadToAzure", kSasExpiresSoon}},
                       {"TelegramAlert 1:tok @ops", "Heartbeat https://hc.example/abc"}},
        CopyReportCase{"WarningWithoutAlertonfailureSendsOnlyTheHeartbeat",
                       std::string(kAllCopies) + kChat + kHeartbeat,
                       {{"UploadToAzure", kSasExpiresSoon}},
                       {"Heartbeat https://hc.example/abc"}},
        CopyReportCase{"FailureOfACopyThatIsOffIsNotLookedAt",
                       std::string("networkcopy=N\r\n") + kAlertOn + kChat + kHeartbeat,
                       {{"CopyToNetwork", kShareMissing}},
                       {"Heartbeat https://hc.example/abc"}},
        CopyReportCase{"MailAlertToo",
                       std::string("networkcopy=Y\r\n") + kAlertOn +
                           "GmailUser=a@example.com\r\nGmailAppPass=pw\r\nGmailTo=ops@x.org\r\n",
                       {{"CopyToNetwork", kShareMissing}},
                       {"MailAlert Backup copies failed: Sales on SQLSRV01 to ops@x.org"}}),
    testing::CaseName());

// The alert carries each failed copy's reason, through the one exit for
// outgoing texts: the secrets of the new keys are masked as the others are.
TEST_F(BackupRunTest, FailedCopysReasonIsMaskedInTheAlert) {
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(std::string(kReportingSettings) + kAllCopies +
                    "S3SecretKey=S3-Secret-9\r\n"
                    "AzureSasUrl=https://acct.blob.core.windows.net/bk?sv=1&sig=Sig-7\r\n");
  stages.outcomes["CopyToNetwork"] = kShareMissing;
  stages.outcomes["UploadToS3"] = CopyOutcome::Failed("S3 answered 403 for S3-Secret-9\x1b[2J");
  stages.outcomes["UploadToAzure"] = {
      CopyOutcome::Failed("PUT https://acct.blob.core.windows.net/bk?sv=1&sig=Sig-7 refused")
          .failure,
      "the SAS expires soon"};
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0],
            "The backup of Sales on SQLSRV01 at 2026-12-18 02:00:05: the archive was made, but "
            "these copies failed:\n"
            "Network copy: CopyFile \\\\srv\\bk\\Sales_Mon.zip: The network path was not found.\n"
            "S3 upload: S3 answered 403 for ********\\x1b[2J\n"
            "Azure upload: PUT ******** refused\n"
            "\nTo see to as well, before a later night fails:\n"
            "Azure upload: the SAS expires soon\n");
}

// Settings of before the off-site copies, every key of them set: a run
// whose copies arrive, and one whose dump fails, call, send and request
// exactly what they did.
TEST_F(BackupRunTest, RunWithoutTheNewKeysIsAsBefore) {
  const std::string settings =
      std::string(kReportingSettings) +
      "networkcopy=Y\r\nNetworkPath=\\\\srv\\bk\\\r\ngmailbackup=Y\r\ntelegrambackup=Y\r\n"
      "GmailUser=a@example.com\r\nGmailAppPass=pw\r\nGmailTo=ops@example.com\r\n";
  platform.AddDirectory("D:\\Backup");
  WriteMainSettings(settings);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "BackupDatabase D:\\Backup\\Sales.bak",
                         "Sleep 2000",
                         "MakeZipFile D:\\Backup\\Sales.bak D:\\Backup\\Sales_Mon.zip",
                         "CopyToNetwork D:\\Backup\\Sales_Mon.zip Sales_Mon",
                         "SendGmail D:\\Backup\\Sales_Mon.zip Sales_Mon",
                         "SendTelegram D:\\Backup\\Sales_Mon.zip",
                         "Heartbeat https://hc.example/abc",
                     }));
  EXPECT_TRUE(reports.texts.empty());

  FakePlatform failing;
  RecordingStages failingStages(failing);
  RecordingReports failingReports(failing.journal);
  failing.AddDirectory("D:\\Backup");
  failing.AddFile(kMainSettingsPath, settings);
  failingStages.zipResult = false;
  failingStages.reason = "WinRAR ended with exit status 3";
  EXPECT_EQ(RunBackup(failing, failingStages, failingReports), 1);
  std::vector<std::string> steps = failing.journal;
  std::erase_if(steps, [](const std::string& line) { return line.starts_with("ReadLines"); });
  EXPECT_EQ(
      steps,
      (std::vector<std::string>{
          "BackupDatabase D:\\Backup\\Sales.bak", "Sleep 2000",
          "MakeZipFile D:\\Backup\\Sales.bak D:\\Backup\\Sales_Mon.zip", "TelegramAlert 1:tok @ops",
          "MailAlert Backup failed: Sales on SQLSRV01 to ops@example.com",
          "Heartbeat https://hc.example/abc/fail", "ShowCritical ZIP compression failed."}));
  const std::string alert =
      "The backup of Sales on SQLSRV01 failed at 2026-12-18 02:00:05:\n"
      "ZIP compression failed.\nWinRAR ended with exit status 3\n";
  EXPECT_EQ(failingReports.texts, (std::vector<std::string>{alert, alert}));
}

}  // namespace
}  // namespace backup
