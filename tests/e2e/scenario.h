#pragma once

// The night that the end-to-end runs set up: the database and its folders,
// the accounts of the distribution stages, the secrets of the settings, the
// lines of the settings files, and the messages a run ends with. A test
// changes a line by adding it after these: the later line wins.
#include <cstdint>
#include <string>

namespace backup::testing {

// The database and where its backup goes.
inline constexpr const char* kBak = "D:\\Backup\\Sales.bak";
// The archive of the weekday `day` ("Mon") in the backup folder.
inline std::string ZipOfDay(const std::string& day) { return "D:\\Backup\\Sales_" + day + ".zip"; }
// The size of one volume of a split archive (40 MiB), which is also the
// largest backup that one archive holds.
inline constexpr std::uintmax_t kVolumeBytes = 41943040;
// What the backup folder holds under that name before the run.
inline constexpr const char* kLastWeeksZip = "last week's archive";

// The accounts the run sends to.
inline constexpr const char* kMailUser = "nightly@example.com";
inline constexpr const char* kMailTo = "ops@example.com";
inline constexpr const char* kChatId = "@nightly";

// A secret of the settings, and what it is: a test that finds one where it
// must not be says which, never the value. The values are markers that
// nothing else in a run can contain by chance.
struct Secret {
  const char* what;
  std::string value;
};
inline const Secret kSqlPassword{"SQL password", "MkSqlPw7f3a1"};
inline const Secret kZipPassword{"archive password", "MkZipPw9c1e2"};
inline const Secret kMailPassword{"SMTP password", "MkSmtpPw2b8d3"};
inline const Secret kBotToken{"bot token", "4242:MkBotTk5e4f4"};

// Lines of a settings file, each ended by CR LF.
// The two that every run needs: the backup folder and the database.
inline const std::string kBackupLines = "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\n";
// The SQL Server login.
inline std::string SqlLoginLines(const std::string& password) {
  return "Server=db1\r\nUser=backup\r\nPassword=" + password + "\r\n";
}
// The network copy into E:\Share.
inline const std::string kShareLines = "networkcopy=Y\r\nNetworkPath=E:\\Share\\\r\n";
// The mail of the archive.
inline std::string MailLines(const std::string& password) {
  return "gmailbackup=Y\r\nGmailUser=" + std::string(kMailUser) + "\r\nGmailAppPass=" + password +
         "\r\nGmailTo=" + kMailTo + "\r\n";
}
// The upload to the chat.
inline std::string TelegramLines(const std::string& token) {
  return "telegrambackup=Y\r\nTgChatId=" + std::string(kChatId) + "\r\nTgBotToken=" + token +
         "\r\n";
}

// The messages a run ends with.
inline constexpr const char* kSettingsIncomplete = "settings.txt missing or incomplete.";
inline constexpr const char* kDumpFailed = "Database backup failed.";
inline constexpr const char* kZipFailed = "ZIP compression failed.";
// Why the main settings file did not do, as the lines after the message say.
inline constexpr const char* kSettingsNotFound =
    "d:\\korvalendium\\settings.txt was not found (a hidden or system file does not count)";
inline constexpr const char* kSettingsWithoutFolder =
    "d:\\korvalendium\\settings.txt has no line LocalBackupDir=... (keys are case-sensitive; "
    "lines must end with CR LF)";
// The program's standard error when `message` is all it shows.
inline std::string MessageLine(const std::string& message) { return "Backup: " + message + "\n"; }

}  // namespace backup::testing
