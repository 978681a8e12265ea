// Each way a run fails as a new administrator meets it, whole runs of the
// built program: the message alone on the first line (of standard error, of
// the event-log entry, of the alert's text, and in the box), then what the
// program knows of the cause, then the failed tool's last lines. The same
// lines reach standard error, the event-log entry (under wine: it is written
// although the box is shown, the window station being visible there) and
// both alerts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

// Whether `text` is `pattern`, in which "*" stands for any text.
bool Matches(std::string_view text, std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return text == pattern;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  const std::string_view rest = pattern.substr(star + 1);
  for (std::size_t at = star; at <= text.size(); ++at) {
    if (Matches(text.substr(at), rest)) return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& separator) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
  return text;
}

// A text as Python's json.dump writes it inside a string (ASCII only here).
std::string InJson(const std::string& text) {
  std::string json;
  for (const char c : text) {
    if (c == '\\' || c == '"') json += '\\';
    if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else {
      json += c;
    }
  }
  return json;
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Where the run's failure is told away from the server.
const std::string kAlertLines = "alertonfailure=Y\r\nTgChatId=" + std::string(kChatId) +
                                "\r\nTgBotToken=" + kBotToken.value + "\r\nGmailUser=" + kMailUser +
                                "\r\nGmailAppPass=" + kMailPassword.value +
                                "\r\nGmailTo=" + kMailTo + "\r\n";

struct ReasonCase {
  const char* name;
  // Breaks something before the run; `settings` are the main file's lines.
  std::function<void(Sandbox&, std::string& settings)> arrange;
  // The message, "*" standing for any text (the system's own words).
  const char* message;
  // Each line after the message, in order, "*" as above and "{tools}" for
  // the stand-ins' folder on PATH.
  std::vector<std::string> details;

  friend void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }
};

class FailureReasonTest : public ::testing::TestWithParam<ReasonCase> {
 protected:
  void SetUp() override {
    box.InstallEveryTool();
    telegram = StartTelegramServer(box);
    mail = StartMailServer(box, kMailUser, kMailPassword.value);
  }

  std::string Pattern(std::string pattern) const {
    const std::string marker = "{tools}";
    if (const std::size_t at = pattern.find(marker); at != std::string::npos) {
      pattern.replace(at, marker.size(), box.ToolsOnPath());
    }
    return pattern;
  }

  Sandbox box;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
};

TEST_P(FailureReasonTest, MessageThenWhatIsKnownOnEveryChannel) {
  const ReasonCase& c = GetParam();
  std::string settings = kBackupLines + SqlLoginLines(kSqlPassword.value) + kAlertLines;
  c.arrange(box, settings);
  box.WriteMainSettings(settings);
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);

  // Standard error: the message's own line, then the details indented.
  const std::vector<std::string> lines = Lines(result.standardError);
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines[0].starts_with("Backup: ")) << lines[0];
  const std::string message = lines[0].substr(8);
  EXPECT_TRUE(Matches(message, c.message)) << message;
  std::vector<std::string> details;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("  ")) << lines[i];
    details.push_back(lines[i].substr(2));
  }
  ASSERT_EQ(details.size(), c.details.size()) << result.standardError;
  for (std::size_t i = 0; i < details.size(); ++i) {
    EXPECT_TRUE(Matches(details[i], Pattern(c.details[i]))) << details[i] << "\n  is not\n"
                                                            << Pattern(c.details[i]);
  }
  for (const Secret* secret : {&kSqlPassword, &kZipPassword, &kMailPassword, &kBotToken}) {
    EXPECT_TRUE(result.standardError.find(secret->value) == std::string::npos)
        << "standard error shows the " << secret->what;
  }

  // The event-log entry: the message, an empty line, the same details.
  if (kUnderWine) {
    ASSERT_EQ(result.eventLog.size(), 1u);
    const Sandbox::WineText& entry = result.eventLog[0];
    const std::string expected =
        details.empty() ? message : message + "\r\n\r\n" + Joined(details, "\r\n");
    if (entry.cut) {
      EXPECT_TRUE(expected.starts_with(entry.text)) << entry.text << "\n  is not the start of\n"
                                                    << expected;
      EXPECT_TRUE(entry.text.starts_with(message + "\r\n")) << entry.text;
    } else {
      EXPECT_EQ(entry.text, expected);
    }
  } else {
    EXPECT_TRUE(result.eventLog.empty());
  }

  // Both alerts: the message, then the reason on the lines after it.
  const std::string alerted = details.empty() ? message + "\n" : message + "\n" + details[0] + "\n";
  // The alert is sent before the run ends: its record is there.
  ASSERT_EQ(telegram->RecordCount(), 1);
  // Compared without printing: the record's path holds the bot token.
  EXPECT_TRUE(telegram->Record(1, ".json").find(InJson(alerted)) != std::string::npos)
      << "the Telegram alert lacks: " << alerted;
  ASSERT_EQ(mail->MessageCount(), 1);
  const std::vector<MimeEntity> parts = MultipartParts(ParseEntity(mail->Message(1)));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_NE(WithoutCarriageReturns(DecodeQuotedPrintable(parts[0].body)).find(alerted),
            std::string::npos)
      << parts[0].body;
}

void Remove(Sandbox& box, const std::string& windowsPath) { fs::remove(box.Native(windowsPath)); }

INSTANTIATE_TEST_SUITE_P(
    Causes, FailureReasonTest,
    ::testing::Values(
        // The key is written in another letter case.
        ReasonCase{"SettingsWithoutLocalBackupDir",
                   [](Sandbox&, std::string& settings) {
                     settings = "localbackupdir=D:\\Backup\r\nDatabase=Sales\r\n" + kAlertLines;
                   },
                   kSettingsIncomplete,
                   {kSettingsWithoutFolder}},
        ReasonCase{"SqlcmdMissing",
                   [](Sandbox& box, std::string&) { box.RemoveFromPath("sqlcmd"); },
                   kDumpFailed,
                   {"RunCommand sqlcmd: searched PATH (*{tools}*): *"}},
        ReasonCase{
            "SqlcmdExitsOneWithOutput",
            [](Sandbox& box, std::string&) { box.SetEnvironment("STANDIN_SQLCMD_DENIED", "1"); },
            kDumpFailed,
            {"sqlcmd ended with exit status 1", "Msg 3201, Level 16, State 1, Server db1, Line 1",
             "Cannot open backup device '*Sales.bak'. Operating system error 5(Access is "
             "denied.).",
             "sqlcmd stand-in: Msg 3013, Level 16, State 1, Server db1, Line 1",
             "BACKUP DATABASE is terminating abnormally."}},
        ReasonCase{"DumpLeavesAnEmptyFile",
                   [](Sandbox& box, std::string&) {
                     box.SetEnvironment("STANDIN_SQLCMD_OUTPUT", "empty");
                   },
                   kDumpFailed,
                   {"D:\\Backup\\Sales.bak is empty after sqlcmd ended"}},
        ReasonCase{
            "PowerShellExitsNonZero",
            [](Sandbox& box, std::string&) { box.SetEnvironment("STANDIN_POWERSHELL_EXIT", "1"); },
            kZipFailed,
            {"powershell ended with exit status 1"}},
        // Every place WinRAR is looked for, in order: the program's own
        // folder first.
        ReasonCase{"WinRarMissing",
                   [](Sandbox& box, std::string& settings) {
                     settings += "password=Y\r\nzippassword=" + kZipPassword.value + "\r\n";
                     Remove(box, "C:\\Program Files\\WinRAR\\WinRAR.exe");
                   },
                   kZipFailed,
                   {"WinRAR was not found: looked for *\\WinRAR.exe, C:\\Program "
                    "Files\\WinRAR\\WinRAR.exe, C:\\Program Files (x86)\\WinRAR\\WinRAR.exe"}},
        // The drive X: is not there. The description is the message; the
        // setting that named the folder follows it.
        ReasonCase{
            "LocalFolderOnAMissingDrive",
            [](Sandbox&, std::string& settings) { settings += "LocalBackupDir=X:\\Backup\r\n"; },
            "Error: CreateDirectory *",
            {"LocalBackupDir is X:\\Backup: only its last folder is made; the drive and "
             "the folders above it must exist"}}),
    CaseName());

// Where someone sees the station (under wine without a display, always),
// the box shows the message alone, and the event-log entry with its details
// is still written, before the box, which may wait for ever.
TEST(FailureReasonsTest, BoxShowsTheMessageAloneAfterTheEntryIsWritten) {
  if (!kUnderWine) GTEST_SKIP() << "only Windows shows a message box";
  Sandbox box;
  box.WatchMessageBoxes();
  box.WriteMainSettings(kBackupLines + "LocalBackupDir=X:\\Backup\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  // Windows words the error its own way (wine's words differ from Windows').
  const std::string message = result.standardError.substr(8, result.standardError.find('\n') - 8);
  EXPECT_TRUE(message.starts_with("Error: CreateDirectory X:\\Backup: ")) << message;
  EXPECT_EQ(result.standardError,
            "Backup: " + message +
                "\n  LocalBackupDir is X:\\Backup: only its last folder is made; the drive and "
                "the folders above it must exist\n");
  ASSERT_EQ(result.messageBoxes.size(), 1u);
  EXPECT_EQ(result.messageBoxes[0].text.text, message);
  EXPECT_FALSE(result.messageBoxes[0].text.cut);
  EXPECT_EQ(result.messageBoxes[0].title.text, "Backup");
  EXPECT_EQ(result.messageBoxes[0].style, 0x10u);  // MB_OK | MB_ICONERROR
  EXPECT_EQ(result.shownCalls, (std::vector<std::string>{"ReportEventW", "MessageBoxW"}));
}

// A run without problems shows nothing, anywhere.
TEST(FailureReasonsTest, SilentRunWritesNothingAndNoEventLogEntry) {
  Sandbox box;
  box.InstallEveryTool();
  box.WriteMainSettings(kBackupLines + SqlLoginLines(kSqlPassword.value));
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(result.eventLog.empty());
}

}  // namespace
}  // namespace backup::testing
