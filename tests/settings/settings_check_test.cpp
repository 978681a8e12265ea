#include "settings/settings_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "distribution/destinations.h"
#include "settings/key_suggestion.h"
#include "settings/settings_reader.h"
#include "settings_example.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using namespace std::string_literals;
using testing::FakePlatform;

// The secrets the files below hold; no finding may carry any of them.
const std::vector<std::string> kSecrets = {
    "SqlPw-1",    "ZipPw-2", "AppPw-3",       "123:Token-4", "https://hc-ping.com/uuid-5",
    "S3Secret-6", "Sig-7",   "acct.blob.core"};

// A main file that needs nothing more: lines 1 to 3.
const std::string kGood = "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUseWindowsAuth=yes\r\n";

enum class In { kMain, kOptional };

struct Expected {
  Verdict verdict;
  In file;
  int line;
  std::string key;
  std::string text;  // a part of the finding's text
};

struct CheckCase {
  const char* name;
  std::optional<std::string> main;
  std::optional<std::string> optional;
  // Every warning and problem the files give (no other may come), and any
  // ok finding worth asserting.
  std::vector<Expected> expected;
  std::function<void(FakePlatform&)> setUp = nullptr;
};

std::string PathOf(In file) {
  return file == In::kMain ? kMainSettingsPath : kOptionalSettingsPath;
}

std::string Shown(const Findings& findings) {
  std::string shown;
  for (const Finding& f : findings) {
    shown += "  " + std::string(VerdictWord(f.verdict)) + " " + f.file + ":" +
             std::to_string(f.line) + " [" + f.key + "] " + f.text + "\n";
  }
  return shown;
}

Findings Check(const CheckCase& c) {
  FakePlatform platform;
  if (c.main) platform.AddFile(kMainSettingsPath, *c.main);
  if (c.optional) platform.AddFile(kOptionalSettingsPath, *c.optional);
  if (c.setUp) c.setUp(platform);
  return CheckSettingsFiles(platform, KnownSettingsKeys());
}

class SettingsCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SettingsCheckTest, GivesExactlyTheseWarningsAndProblems) {
  const CheckCase& c = GetParam();
  const Findings findings = Check(c);
  SCOPED_TRACE("findings:\n" + Shown(findings));
  std::size_t expectedNotOk = 0;
  for (const Expected& e : c.expected) {
    if (e.verdict != Verdict::kOk) ++expectedNotOk;
    const bool found = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
      return f.verdict == e.verdict && f.file == PathOf(e.file) && f.line == e.line &&
             f.key == e.key && f.text.find(e.text) != std::string::npos;
    });
    EXPECT_TRUE(found) << VerdictWord(e.verdict) << " " << PathOf(e.file) << ":" << e.line << " ["
                       << e.key << "] ..." << e.text << "...";
  }
  EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                          [](const Finding& f) { return f.verdict != Verdict::kOk; }),
            static_cast<std::ptrdiff_t>(expectedNotOk));
}

TEST_P(SettingsCheckTest, NoFindingCarriesASecretOrALineEnd) {
  const Findings findings = Check(GetParam());
  ASSERT_FALSE(findings.empty());
  for (const Finding& f : findings) {
    SCOPED_TRACE(Shown({f}));
    EXPECT_FALSE(f.text.empty());
    EXPECT_EQ(f.text.find_first_of("\r\n"), std::string::npos);
    for (const std::string& secret : kSecrets) {
      EXPECT_EQ(f.text.find(secret), std::string::npos) << secret;
      EXPECT_EQ(f.key.find(secret), std::string::npos) << secret;
    }
  }
}

// UTF-16 LE with its byte-order mark, as Notepad saves "Unicode".
std::string Utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

constexpr Verdict kOk = Verdict::kOk;
constexpr Verdict kWarning = Verdict::kWarning;
constexpr Verdict kProblem = Verdict::kProblem;
constexpr In kMain = In::kMain;
constexpr In kOptional = In::kOptional;

// The S3 upload with every key it needs, its endpoint on line 5 (lines 4
// to 9), and `line` after them (line 10).
std::string S3With(const std::string& line,
                   const std::string& endpoint = "https://s3.eu-central-1.amazonaws.com") {
  return kGood + "s3upload=Y\r\nS3Endpoint=" + endpoint +
         "\r\nS3Region=eu-central-1\r\nS3Bucket=sales-backup\r\nS3AccessKey=AKIAEXAMPLE\r\n"
         "S3SecretKey=S3Secret-6\r\n" +
         line;
}
const std::string kSasUrl =
    "AzureSasUrl=https://acct.blob.core.windows.net/bk?sv=2022-11-02&sp=cw&sig=Sig-7\r\n";

const std::string kIncomplete = "\"settings.txt missing or incomplete.\"";

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsCheckTest,
    ::testing::Values(
        CheckCase{"MainFileAloneIsClean",
                  kGood,
                  std::nullopt,
                  {{kOk, kMain, 0, "", "read: 3 settings"},
                   {kOk, kOptional, 0, "", "not present; this file is optional"}}},
        CheckCase{"OptionalFileReplacingAValueIsClean",
                  kGood,
                  "Database=Other\r\n",
                  {{kOk, kOptional, 1, "Database", "replaces the value of settings.txt line 2"},
                   {kOk, kOptional, 0, "", "read: 1 setting, read after settings.txt"}}},
        CheckCase{"MainFileMissing",
                  std::nullopt,
                  std::nullopt,
                  {{kProblem, kMain, 0, "", "the backup would show " + kIncomplete}}},

        CheckCase{"HiddenMainFileCountsAsMissing",
                  kGood,
                  std::nullopt,
                  {{kProblem, kMain, 0, "", "not found (a hidden or system file"}},
                  [](FakePlatform& p) { p.files[kMainSettingsPath].hidden = true; }},
        CheckCase{"HiddenOptionalFileIsNotRead",
                  kGood,
                  "Database=\r\n",
                  {{kOk, kOptional, 0, "", "not present"}},
                  [](FakePlatform& p) { p.files[kOptionalSettingsPath].system = true; }},
        CheckCase{"MainFileUnreadable",
                  kGood,
                  std::nullopt,
                  {{kProblem, kMain, 0, "", "cannot be read (ReadLines: Access is denied.)"}},
                  [](FakePlatform& p) {
                    p.FailOn("ReadLines", kMainSettingsPath, "ReadLines: Access is denied.");
                  }},
        CheckCase{"OptionalFileUnreadable",
                  kGood,
                  "",
                  {{kProblem, kOptional, 0, "", "cannot be read (ReadLines: Access is denied.)"}},
                  [](FakePlatform& p) {
                    p.FailOn("ReadLines", kOptionalSettingsPath, "ReadLines: Access is denied.");
                  }},
        CheckCase{"EmptyMainFileIsIncomplete",
                  "",
                  std::nullopt,
                  {{kProblem, kMain, 0, "LocalBackupDir", kIncomplete},
                   {kProblem, kMain, 0, "Database", "is not set"},
                   {kProblem, kMain, 0, "User", "is not set"}}},
        CheckCase{"LocalBackupDirOnlyInTheOptionalFileIsIncomplete",
                  "Database=Sales\r\nUseWindowsAuth=yes\r\n",
                  "\r\nLocalBackupDir=D:\\Backup\r\n",
                  {{kProblem, kMain, 0, "LocalBackupDir", "settingsdb.txt sets it on line 2"}}},
        CheckCase{"LocalBackupDirInAnotherLetterCase",
                  "localbackupdir=D:\\Backup\r\nDatabase=Sales\r\nUseWindowsAuth=yes\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 0, "LocalBackupDir", kIncomplete},
                   {kWarning, kMain, 1, "localbackupdir",
                    "did you mean LocalBackupDir? Keys are compared with their letter case"}}},
        CheckCase{"EmptyLocalBackupDir",
                  "LocalBackupDir=\r\nDatabase=Sales\r\nUseWindowsAuth=yes\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 1, "LocalBackupDir", "is empty"}}},
        CheckCase{"ByteOrderMarkBeforeTheFirstKey",
                  "\xEF\xBB\xBF" + kGood,
                  std::nullopt,
                  {{kProblem, kMain, 1, "LocalBackupDir", "byte-order mark (UTF-8)"},
                   {kProblem, kMain, 0, "LocalBackupDir", kIncomplete}}},
        CheckCase{"ByteOrderMarkBeforeADescriptionLine",
                  "\xEF\xBB\xBFMy settings\r\n" + kGood,
                  std::nullopt,
                  {{kWarning, kMain, 1, "", "byte-order mark (UTF-8)"}}},
        CheckCase{"UnicodeFile",
                  Utf16(kGood),
                  std::nullopt,
                  {{kProblem, kMain, 0, "", "Unicode (UTF-16)"},
                   {kProblem, kMain, 0, "LocalBackupDir", kIncomplete}}},
        CheckCase{"LfLineEndsReadAsOneLine",
                  "LocalBackupDir=D:\\Backup\nDatabase=Sales\nUser=sa\nPassword=SqlPw-1\n",
                  std::nullopt,
                  {{kProblem, kMain, 1, "LocalBackupDir", "save the file with CR LF line ends"}}},
        CheckCase{"LfLineEndsInTheOptionalFile",
                  kGood,
                  "\r\nTgBotToken=123:Token-4\nTgChatId=5\n",
                  {{kProblem, kOptional, 2, "TgBotToken", "LF only"}}},
        CheckCase{"LfLineEndsInALineWithoutKey",
                  kGood + "My settings\nNetworkPath=\\\\fs\\backup\\\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "", "LF only"}}},
        CheckCase{"LineWhoseKeyIsPastTheLimit",
                  kGood + std::string(kMaxSettingsKeyPosition, 'k') + "=x\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "",
                    "past position 32766: the backup would end with an overflow error"}}}),
    testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsCheckTest,
    ::testing::Values(
        CheckCase{"Misspelt",
                  kGood + "Sever=db1\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "Sever", "has no effect; did you mean Server?"}}},
        CheckCase{"AnotherLetterCase",
                  kGood + "verifyBackup=Y\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "verifyBackup",
                    "did you mean verifybackup? Keys are compared with their letter case"}}},
        CheckCase{"TabBeforeTheEqualsSign",
                  kGood + "Server\t=db1\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "Server\t", "did you mean Server? A tab stays part"}}},
        CheckCase{"HashIsNoComment",
                  kGood + "#networkcopy=Y\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "#networkcopy", "did you mean networkcopy?"}}},
        CheckCase{"FarFromEveryKey",
                  kGood + "Colour=blue\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "Colour", "is not a key the backup reads"}}},
        CheckCase{"NearASecretKeyIsNotShown",
                  kGood + "GmailAppPas=AppPw-3\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "", "not shown: it is close to a secret key's name"}}},
        CheckCase{"SecretKeyWithItsEqualsSignMisplacedIsNotShown",
                  kGood + "GmailAppPass AppPw=3\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "", "not shown"}}},
        // A mistyped key that a switch needs is one cause: one problem, at
        // the switch, naming the line that was meant.
        CheckCase{"MistypedKeyThatASwitchNeeds",
                  kGood + "networkcopy=Y\r\nnetworkPath=\\\\fs\\b\\\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "networkcopy",
                    "is on, but NetworkPath is not set: the network copy would fail; settings.txt "
                    "line 5 has \"networkPath\", which the backup does not read (letter case "
                    "counts): write NetworkPath"}}},
        CheckCase{"MistypedSecretKeyThatASwitchNeedsIsNotShown",
                  kGood + "gmailbackup=Y\r\nGmailUser=a@example.com\r\nGmailTo=b@example.com\r\n"
                          "GmailAppPas=AppPw-3\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "gmailbackup",
                    "GmailAppPass is not set: the mail would fail; settings.txt line 7 has a key "
                    "close to it (not shown)"}}},
        CheckCase{"SetTwiceInOneFile",
                  kGood + "Database=Other\r\nDatabase=Third\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "Database", "(before, on line 2): this later line wins"},
                   {kWarning, kMain, 5, "Database", "(before, on line 4)"}}},
        CheckCase{"SecretSetTwice",
                  kGood + "zippassword=ZipPw-2\r\nzippassword=ZipPw-2b\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 5, "zippassword", "(before, on line 4)"}}},
        CheckCase{"SetInBothFiles",
                  kGood + "Server=db1\r\n",
                  "Server=db2\r\n",
                  {{kOk, kOptional, 1, "Server", "replaces the value of settings.txt line 4"}}}),
    testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsCheckTest,
    ::testing::Values(
        CheckCase{"SwitchWrittenYes",
                  kGood + "verifybackup=Yes\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "verifybackup", "\"Yes\" reads as off; write Y"}}},
        CheckCase{"SwitchWrittenOne",
                  kGood + "alertonfailure=1\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "alertonfailure", "\"1\" reads as off"}}},
        CheckCase{"SwitchWrittenTrue",
                  kGood + "networkcopy=true\r\nNetworkPath=\\\\fs\\b\\\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "networkcopy", "\"true\" reads as off"}}},
        CheckCase{"SwitchWrittenOnInTheOptionalFile",
                  kGood + "telegrambackup=Y\r\nTgBotToken=123:Token-4\r\nTgChatId=5\r\n",
                  "telegrambackup=on\r\n",
                  {{kWarning, kOptional, 1, "telegrambackup", "\"on\" reads as off"},
                   {kOk, kOptional, 1, "telegrambackup", "replaces the value"}}},
        CheckCase{"SwitchesMeantOffOrOn",
                  kGood + "verifybackup=y\r\nnetworkcopy=N\r\ngmailbackup=no\r\n"
                          "telegrambackup=false\r\nalertonfailure=0\r\npassword=off\r\n",
                  std::nullopt,
                  {}},
        CheckCase{
            "ArchivePasswordWrittenIntoTheSwitch",
            kGood + "password=ZipPw-2\r\n",
            std::nullopt,
            {{kWarning, kMain, 4, "password", "write Y, and the password itself as zippassword"}}},
        CheckCase{"WindowsAuthenticationWrittenY",
                  "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUseWindowsAuth=Y\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 3, "UseWindowsAuth",
                    "\"Y\" reads as SQL Server authentication (User and Password)"},
                   {kProblem, kMain, 0, "User", "is not set"}}},
        CheckCase{"WindowsAuthenticationInAnyLetterCase",
                  "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUseWindowsAuth=TRUE\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"SqlAuthenticationWithItsLogin",
                  "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUseWindowsAuth=no\r\n"
                  "User=backup\r\nPassword=SqlPw-1\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"SqlAuthenticationWithAnEmptyUser",
                  "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUser=\r\nPassword=SqlPw-1\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 3, "User", "is empty, so sqlcmd would log in"}}},
        CheckCase{"SqlAuthenticationWithAnEmptyPassword",
                  "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUser=sa\r\nPassword=\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "Password", "logs in as \"sa\" with an empty password"}}},
        CheckCase{"SqlAuthenticationWithoutAPassword",
                  "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nUser=sa\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 3, "User", "has no Password line"}}},
        CheckCase{"DatabaseNotSet",
                  "LocalBackupDir=D:\\Backup\r\nUseWindowsAuth=yes\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 0, "Database", "is not set: the dump would fail"}}},
        CheckCase{"DatabaseEmptiedByTheOptionalFile",
                  kGood,
                  "Database=\r\n",
                  {{kProblem, kOptional, 1, "Database", "is empty: the dump would fail"}}},
        CheckCase{"NetworkCopyWithoutItsFolder",
                  kGood + "networkcopy=Y\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "networkcopy", "NetworkPath is not set"}}},
        CheckCase{"NetworkCopyWithAnEmptyFolder",
                  kGood + "networkcopy=Y\r\nNetworkPath=\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 5, "NetworkPath", "is empty, but networkcopy is on"}}},
        CheckCase{"NetworkPathWithoutItsTrailingBackslash",
                  kGood + "networkcopy=Y\r\nNetworkPath=\\\\fs\\backup\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 5, "NetworkPath",
                    "beside that folder, as \\\\fs\\backupSales_<weekday>.zip; end it with \\"}}},
        CheckCase{"NetworkPathWithForwardSlashes",
                  kGood + "networkcopy=Y\r\nNetworkPath=D:/Share/\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"NetworkPathWithoutBackslashWhileTheCopyIsOff",
                  kGood + "networkcopy=N\r\nNetworkPath=\\\\fs\\backup\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"MailWithoutItsPasswordAndRecipient",
                  kGood + "gmailbackup=Y\r\nGmailUser=a@example.com\r\nGmailAppPass=\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 6, "GmailAppPass", "is empty, but gmailbackup is on"},
                   {kProblem, kMain, 4, "gmailbackup", "GmailTo is not set: the mail would fail"}}},
        CheckCase{"TelegramWithoutItsChat",
                  kGood + "telegrambackup=y\r\nTgBotToken=123:Token-4\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "telegrambackup", "TgChatId is not set"}}},
        CheckCase{"ArchivePasswordSwitchWithoutThePassword",
                  kGood + "password=Y\r\nzippassword=\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 5, "zippassword", "\"ZIP compression failed.\""}}},
        CheckCase{"AlertWithoutAChannel",
                  kGood + "alertonfailure=Y\r\nTgBotToken=123:Token-4\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "alertonfailure",
                    "the Telegram alert lacks TgChatId, the mail alert lacks GmailUser, "
                    "GmailAppPass, GmailTo"}}},
        CheckCase{"AlertWithOneChannelAndHalfOfTheOther",
                  kGood + "alertonfailure=Y\r\nTgBotToken=123:Token-4\r\nTgChatId=5\r\n"
                          "GmailUser=a@example.com\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 4, "alertonfailure",
                    "the mail alert lacks GmailAppPass, GmailTo, so only the Telegram alert"}}},
        CheckCase{"AlertByMail",
                  kGood + "alertonfailure=Y\r\nGmailUser=a@example.com\r\n"
                          "GmailAppPass=AppPw-3\r\nGmailTo=b@example.com\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"EmptySecretsOfPartsSwitchedOff",
                  kGood + "Password=\r\nzippassword=\r\nGmailAppPass=\r\nTgBotToken=\r\n"
                          "HeartbeatUrl=\r\npassword=N\r\ngmailbackup=N\r\ntelegrambackup=N\r\n",
                  std::nullopt,
                  {}},
        CheckCase{
            "S3UploadWithEveryKey", S3With(""), std::nullopt, {{kOk, kMain, 0, "", "read: 9"}}},
        CheckCase{"S3UploadWithoutItsKeys",
                  kGood + "s3upload=Y\r\nS3Endpoint=https://s3.example.com\r\nS3SecretKey=\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 4, "s3upload", "S3Region is not set: the S3 upload would"},
                   {kProblem, kMain, 4, "s3upload", "S3Bucket is not set"},
                   {kProblem, kMain, 4, "s3upload", "S3AccessKey is not set"},
                   {kProblem, kMain, 6, "S3SecretKey", "is empty, but s3upload is on"}}},
        CheckCase{"S3EndpointWithAPort", S3With("", "https://minio.local:9000"), std::nullopt, {}},
        CheckCase{"S3EndpointOfAnIpv6Address", S3With("", "https://[::1]"), std::nullopt, {}},
        // The upload addresses the service under a path, and with any
        // number of trailing slashes, as without them.
        CheckCase{
            "S3EndpointWithAPath", S3With("", "https://s3.example.com/backups"), std::nullopt, {}},
        CheckCase{"S3EndpointWithTwoTrailingSlashes",
                  S3With("", "https://s3.example.com//"),
                  std::nullopt,
                  {}},
        CheckCase{
            "S3EndpointWithAQuery",
            S3With("", "https://s3.example.com?x=1"),
            std::nullopt,
            {{kProblem, kMain, 5, "S3Endpoint", "write the service's address, without a query"}}},
        CheckCase{"S3EndpointWithATrailingSlash",
                  S3With("", "https://s3.example.com/"),
                  std::nullopt,
                  {}},
        CheckCase{"S3EndpointInCapitals", S3With("", "HTTPS://S3.EXAMPLE.COM"), std::nullopt, {}},
        CheckCase{"S3EndpointWithAFragment",
                  S3With("", "https://s3.example.com/#x"),
                  std::nullopt,
                  {{kProblem, kMain, 5, "S3Endpoint", "without a query"}}},
        CheckCase{"S3EndpointWithoutAScheme",
                  S3With("", "s3.example.com"),
                  std::nullopt,
                  {{kProblem, kMain, 5, "S3Endpoint", "\"s3.example.com\" is not http(s)"}}},
        CheckCase{"S3EndpointOfAnotherScheme",
                  S3With("", "ftp://s3.example.com"),
                  std::nullopt,
                  {{kProblem, kMain, 5, "S3Endpoint", "is not http(s)"}}},
        CheckCase{"S3EndpointWithAPortPastTheLast",
                  S3With("", "https://s3.example.com:65536"),
                  std::nullopt,
                  {{kProblem, kMain, 5, "S3Endpoint", "is not http(s)"}}},
        CheckCase{"S3EndpointWithAUserName",
                  S3With("", "https://me@s3.example.com"),
                  std::nullopt,
                  {{kProblem, kMain, 5, "S3Endpoint", "is not http(s)"}}},
        CheckCase{
            "S3EndpointInTheClear",
            S3With("", "HTTP://minio.local:9000"),
            std::nullopt,
            {{kWarning, kMain, 5, "S3Endpoint", "the archives travel to the service unencrypted"}}},
        CheckCase{"S3EndpointIsNotLookedAtWhileTheUploadIsOff",
                  kGood + "s3upload=N\r\nS3Endpoint=s3.example.com/x\r\nS3LockDays=0\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"S3PrefixBeginningWithASlash",
                  S3With("S3Prefix=/sql/\r\n"),
                  std::nullopt,
                  {{kWarning, kMain, 10, "S3Prefix", "begins with /"}}},
        CheckCase{"S3PrefixOfAFolder", S3With("S3Prefix=sql/nightly/\r\n"), std::nullopt, {}},
        CheckCase{"S3LockDaysOfOne", S3With("S3LockDays=1\r\n"), std::nullopt, {}},
        // The upload reads leading zeros as any number does.
        CheckCase{"S3LockDaysWithLeadingZeros", S3With("S3LockDays=007\r\n"), std::nullopt, {}},
        CheckCase{"S3LockDaysOfAHundredYearsWithZeros",
                  S3With("S3LockDays=0036500\r\n"),
                  std::nullopt,
                  {}},
        CheckCase{"S3LockDaysOfNoneWithZeros",
                  S3With("S3LockDays=000\r\n"),
                  std::nullopt,
                  {{kProblem, kMain, 10, "S3LockDays", "from 1 to 36500"}}},
        CheckCase{"S3LockDaysOfAHundredYears", S3With("S3LockDays=36500\r\n"), std::nullopt, {}},
        CheckCase{"S3LockDaysEmptyIsNoLock", S3With("S3LockDays=\r\n"), std::nullopt, {}},
        CheckCase{"S3LockDaysOfNone",
                  S3With("S3LockDays=0\r\n"),
                  std::nullopt,
                  {{kProblem, kMain, 10, "S3LockDays", "\"0\" is not a whole number of days"}}},
        CheckCase{"S3LockDaysPastAHundredYears",
                  S3With("S3LockDays=36501\r\n"),
                  std::nullopt,
                  {{kProblem, kMain, 10, "S3LockDays", "from 1 to 36500"}}},
        CheckCase{"S3LockDaysNotWhole",
                  S3With("S3LockDays=7.5\r\n"),
                  std::nullopt,
                  {{kProblem, kMain, 10, "S3LockDays", "is not a whole number"}}},
        CheckCase{"S3LockDaysInWords",
                  S3With("S3LockDays=thirty\r\n"),
                  std::nullopt,
                  {{kProblem, kMain, 10, "S3LockDays", "is not a whole number"}}},
        CheckCase{"AzureUploadWithItsUrl",
                  kGood + "azureupload=Y\r\n" + kSasUrl,
                  std::nullopt,
                  {{kOk, kMain, 0, "", "read: 5"}}},
        CheckCase{
            "AzureUploadWithoutItsUrl",
            kGood + "azureupload=Y\r\n",
            std::nullopt,
            {{kProblem, kMain, 4, "azureupload", "AzureSasUrl is not set: the Azure upload"}}},
        CheckCase{"AzureUrlWithoutASasToken",
                  kGood + "azureupload=Y\r\nAzureSasUrl=https://acct.blob.core.windows.net/bk\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 5, "AzureSasUrl",
                    "the Azure upload would fail: it holds no SAS token (the part after \"?\"): "
                    "generate a SAS for the container"}}},
        CheckCase{"AzureUrlEndingInAQuestionMark",
                  kGood + "azureupload=Y\r\nAzureSasUrl=https://acct.blob.core.windows.net/bk?\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 5, "AzureSasUrl", "holds no SAS token"}}},
        CheckCase{
            "AzureUrlThatIsNoWebAddress",
            kGood + "azureupload=Y\r\nAzureSasUrl=acct.blob.core.windows.net/bk?sig=Sig-7\r\n",
            std::nullopt,
            {{kProblem, kMain, 5, "AzureSasUrl",
              "the Azure upload would fail: it is not an https:// URL"}}},
        CheckCase{"AzureUrlWithoutASignature",
                  kGood + "azureupload=Y\r\nAzureSasUrl=https://acct.blob.core.windows.net/bk?"
                          "sv=2022-11-02&sp=cw&SIG=Sig-7\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 5, "AzureSasUrl", "holds no signature (sig=)"}}},
        CheckCase{"AzureUrlWithoutAContainer",
                  kGood + "azureupload=Y\r\nAzureSasUrl=https://acct.blob.core.windows.net/?"
                          "sv=2022-11-02&sp=cw&sig=Sig-7\r\n",
                  std::nullopt,
                  {{kProblem, kMain, 5, "AzureSasUrl", "names no container"}}},
        CheckCase{"AzureUrlWithMoreQueryParameters",
                  kGood + "azureupload=Y\r\nAzureSasUrl=https://acct.blob.core.windows.net/bk?"
                          "sv=2022-11-02&sp=w&spr=https&st=2026-01-01&sig=Sig-7&x=1\r\n",
                  std::nullopt,
                  {}},
        CheckCase{"AzureUrlInTheClear",
                  kGood + "azureupload=Y\r\nAzureSasUrl=http://acct.blob.core.windows.net/bk?"
                          "sv=2022-11-02&sig=Sig-7\r\n",
                  std::nullopt,
                  {{kWarning, kMain, 5, "AzureSasUrl", "the archives and the SAS token travel"}}},
        CheckCase{
            "WholeNightSet",
            "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nServer=.\\SQLEXPRESS\r\n"
            "User=backup\r\nPassword=SqlPw-1\r\npassword=Y\r\nzippassword=ZipPw-2\r\n"
            "networkcopy=Y\r\nNetworkPath=\\\\fs\\backup\\\r\ngmailbackup=Y\r\n"
            "GmailUser=a@example.com\r\nGmailTo=b@example.com\r\nGmailAppPass=AppPw-3\r\n"
            "telegrambackup=Y\r\nTgChatId=5\r\nTgBotToken=123:Token-4\r\n"
            "verifybackup=Y\r\nalertonfailure=Y\r\nHeartbeatUrl=https://hc-ping.com/uuid-5\r\n",
            std::nullopt,
            {{kOk, kMain, 0, "", "read: 19 settings"}}}),
    testing::CaseName());

TEST(SettingsCheck, CleanFilesGiveOneOkFindingEach) {
  FakePlatform platform;
  platform.AddFile(kMainSettingsPath, kGood);
  platform.AddFile(kOptionalSettingsPath, "Server=db1\r\n");
  const Findings findings = CheckSettingsFiles(platform, KnownSettingsKeys());
  SCOPED_TRACE(Shown(findings));
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].file, kMainSettingsPath);
  EXPECT_EQ(findings[1].file, kOptionalSettingsPath);
  for (const Finding& f : findings) EXPECT_EQ(f.verdict, Verdict::kOk);
}

TEST(SettingsCheck, ThePackagesExampleGivesNoWarning) {
  // Saved as the packages carry it, with CR LF line ends.
  std::string example;
  for (const char c : std::string(kSettingsExample))
    example += c == '\n' ? "\r\n"s : std::string{c};
  FakePlatform platform;
  platform.AddFile(kMainSettingsPath, example);
  const Findings findings = CheckSettingsFiles(platform, KnownSettingsKeys());
  SCOPED_TRACE(Shown(findings));
  EXPECT_EQ(findings.size(), 2u);
  for (const Finding& f : findings) EXPECT_EQ(f.verdict, Verdict::kOk);
}

// Reads the files as Windows does in code page 1252, where the bytes
// 0x80 to 0xFF used here are the letters of Latin-1: a byte-order mark
// becomes the three letters "ï»¿".
class Windows1252Platform : public FakePlatform {
 public:
  std::vector<std::string> ReadLines(const std::string& path) override {
    std::vector<std::string> lines = FakePlatform::ReadLines(path);
    for (std::string& line : lines) {
      std::string decoded;
      for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
          decoded += c;
        } else {
          decoded += static_cast<char>(0xC0 | (byte >> 6));
          decoded += static_cast<char>(0x80 | (byte & 0x3F));
        }
      }
      line = decoded;
    }
    return lines;
  }
};

TEST(SettingsCheck, ByteOrderMarkReadInAWindowsCodePageNamesTheKeyBehindIt) {
  Windows1252Platform platform;
  platform.AddFile(kMainSettingsPath, "\xEF\xBB\xBF" + kGood);
  const Findings findings = CheckSettingsFiles(platform, KnownSettingsKeys());
  SCOPED_TRACE(Shown(findings));
  ASSERT_EQ(platform.ReadLines(kMainSettingsPath)[0],
            "\xC3\xAF\xC2\xBB\xC2\xBFLocalBackupDir=D:\\Backup");
  // The mark, the incomplete file, settingsdb.txt not present.
  ASSERT_EQ(findings.size(), 3u);
  const auto mark =
      std::find_if(findings.begin(), findings.end(), [](const Finding& f) { return f.line == 1; });
  ASSERT_NE(mark, findings.end());
  EXPECT_EQ(mark->verdict, Verdict::kProblem);
  EXPECT_EQ(mark->key, "LocalBackupDir");
  EXPECT_NE(mark->text.find("byte-order mark"), std::string::npos);
}

TEST(SettingsCheck, AFailureInsideBecomesAProblem) {
  FakePlatform platform;
  platform.FailOn("FileExists", kMainSettingsPath, "FileExists: The device is not ready.");
  const Findings findings = CheckSettingsFiles(platform, KnownSettingsKeys());
  SCOPED_TRACE(Shown(findings));
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].verdict, Verdict::kProblem);
  EXPECT_NE(findings[0].text.find("The device is not ready."), std::string::npos);
}

struct DistanceCase {
  const char* name;
  std::string from;
  std::string to;
  std::size_t distance;
};

class KeyDistanceTest : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(KeyDistanceTest, CountsTheEditsEitherWay) {
  const DistanceCase& c = GetParam();
  EXPECT_EQ(KeyDistance(c.from, c.to), c.distance);
  EXPECT_EQ(KeyDistance(c.to, c.from), c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, KeyDistanceTest,
    ::testing::Values(DistanceCase{"Same", "Server", "Server", 0},
                      DistanceCase{"OnlyTheLetterCaseDiffers", "DATABASE", "Database", 0},
                      DistanceCase{"FromNothing", "", "User", 4},
                      DistanceCase{"OneLeftOut", "Sever", "Server", 1},
                      DistanceCase{"OneReplaced", "Databaze", "Database", 1},
                      DistanceCase{"TwoSwapped", "Sevrer", "Server", 2},
                      DistanceCase{"OneAddedAtTheEnd", "Server\t", "Server", 1},
                      DistanceCase{"Unrelated", "abc", "xyz", 3},
                      DistanceCase{"Longer", "GmailAppPassword", "GmailAppPass", 4}),
    testing::CaseName());

struct ClosestCase {
  const char* name;
  std::string key;
  std::vector<std::string_view> closest;
};

class ClosestKeysTest : public ::testing::TestWithParam<ClosestCase> {};

TEST_P(ClosestKeysTest, NamesOnlyKeysThatAreClose) {
  EXPECT_EQ(ClosestKeys(GetParam().key, KnownSettingsKeys().Names()), GetParam().closest);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ClosestKeysTest,
    ::testing::Values(ClosestCase{"OneEditAway", "Usr", {"User"}},
                      ClosestCase{"LongKeyFourEditsAway", "GmailAppPassword", {"GmailAppPass"}},
                      ClosestCase{"ShortKeyTwoEditsAwayIsTooFar", "Ur", {}},
                      ClosestCase{"BothSpellingsOfPassword", "PASSWORD", {"Password", "password"}},
                      ClosestCase{"NothingNear", "Colour", {}}),
    testing::CaseName());

}  // namespace
}  // namespace backup
