// Whole failing runs whose texts carry what must not leave the program: a
// settings file saved with LF line ends, tools that echo the password they
// were given, a failure text that holds a secret, and tool output of any
// bytes and any length. Every text that goes out (standard error, the
// Telegram alert, the mail alert) must hold no secret, be valid UTF-8
// without control characters but line ends, and be taken by the services.
// The test never prints a secret: it says which one it found where.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"

namespace backup::testing {
namespace {

const Secret kHeartbeat{"heartbeat address", "/TxBeat6e0"};
const Secret kSecrets[] = {kSqlPassword, kZipPassword, kMailPassword, kBotToken, kHeartbeat};

// The secrets of the settings, in CR LF lines, and the alert's keys.
std::string SecretLines(const std::string& lineEnd) {
  return "Password=" + kSqlPassword.value + lineEnd + "zippassword=" + kZipPassword.value +
         lineEnd + "GmailAppPass=" + kMailPassword.value + lineEnd +
         "TgBotToken=" + kBotToken.value + lineEnd + "HeartbeatUrl=http://127.0.0.1:9" +
         kHeartbeat.value + lineEnd;
}
std::string AlertLines() {
  return "alertonfailure=Y\r\nTgChatId=" + std::string(kChatId) + "\r\nGmailUser=" + kMailUser +
         "\r\nGmailTo=" + kMailTo + "\r\nServer=db1\r\nUser=backup\r\n";
}

// "<secret> found in <place>" for each secret in `text`.
void Search(const std::string& text, const std::string& place, std::vector<std::string>& findings) {
  for (const Secret& secret : kSecrets) {
    if (text.find(secret.value) != std::string::npos) {
      findings.push_back(std::string(secret.what) + " found in " + place);
    }
  }
}

// Whether `text` is UTF-8 with no control character but tab and line ends.
bool IsPrintableUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') || lead == 0x7F ||
        (lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Output no tool should print but some do: stray bytes of another code
// page, NUL, terminal escapes that clear the screen, and ten megabytes of it.
std::string HostileOutput() {
  std::string output;
  for (int line = 0; output.size() < 10'000'000; ++line) {
    output += "line " + std::to_string(line) + " \x1b[2J\x1b]0;title\x07" +
              std::string("\0\xFF\xC3(\x9B", 5) + "\r\n";
  }
  return output;
}

struct TextCase {
  const char* name;
  std::function<void(Sandbox&)> arrange;
  // The message line on standard error, or its beginning when not `whole`.
  std::string message;
  bool whole = true;

  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

// A failing run whose alerts go to the Bot API stand-in and the mail server.
template <typename Param>
class AlertedRunTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    box.InstallEveryTool();
    telegram = StartTelegramServer(box);
    mail = StartMailServer(box, kMailUser, kMailPassword.value);
  }

  Sandbox box;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
};

using OutgoingTextsTest = AlertedRunTest<TextCase>;

TEST_P(OutgoingTextsTest, NoTextCarriesASecretAndEveryServiceTakesItsText) {
  GetParam().arrange(box);
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  std::vector<std::string> findings;
  Search(result.standardError, "standard error", findings);

  // The program sends its alerts itself before it ends.
  ASSERT_EQ(telegram->RecordCount(), 1);
  const std::string alert = telegram->Record(1, ".json");
  // The token belongs in the request's path, and nowhere else.
  const std::string path = "\"path\": \"/bot" + std::string(kBotToken.value) + "/sendMessage\"";
  std::string rest = alert;
  if (const std::size_t at = rest.find(path); at != std::string::npos) rest.erase(at, path.size());
  Search(rest, "the Telegram alert", findings);
  // A refusal is recorded with its status: the Bot API took this one.
  EXPECT_EQ(alert.find("\"status\""), std::string::npos) << "the Telegram alert was refused";

  ASSERT_EQ(mail->MessageCount(), 1);
  const MimeEntity message = ParseEntity(mail->Message(1));
  const std::string subject = message.Value("Subject");
  Search(DecodeEncodedWords(subject).value_or(subject), "the mail's subject", findings);
  for (const MimeEntity& part : MultipartParts(message)) {
    Search(DecodeQuotedPrintable(part.body), "the mail's text", findings);
  }
  EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
  if (!findings.empty()) return;  // nothing below may print a secret

  const std::string firstLine = result.standardError.substr(0, result.standardError.find('\n'));
  if (GetParam().whole) {
    EXPECT_EQ(firstLine, "Backup: " + GetParam().message);
  } else {
    EXPECT_TRUE(firstLine.starts_with("Backup: " + GetParam().message)) << firstLine;
  }
  EXPECT_TRUE(IsPrintableUtf8(result.standardError));
  // A message and the last 2 KiB of a tool's output, written out.
  EXPECT_LT(result.standardError.size(), 16u * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutgoingTextsTest,
    ::testing::Values(
        // One line: its first "=" makes LocalBackupDir hold all the rest,
        // and a folder of that name cannot be made.
        TextCase{"SettingsWithLfLineEnds",
                 [](Sandbox& box) {
                   box.WriteMainSettings("LocalBackupDir=D:\\Backup\nDatabase=Sales\n" +
                                         SecretLines("\n") + "NetworkPath=\\\\srv\\share\\\n");
                   box.WriteOptionalSettings(AlertLines() + "TgBotToken=" + kBotToken.value +
                                             "\r\nGmailAppPass=" + kMailPassword.value + "\r\n");
                 },
                 "Error: the value of LocalBackupDir holds a line feed: settings.txt needs CR LF "
                 "line ends"},
        TextCase{"SqlcmdEchoesItsPassword",
                 [](Sandbox& box) {
                   box.WriteMainSettings(kBackupLines + SecretLines("\r\n") + AlertLines());
                   box.SetEnvironment("STANDIN_SQLCMD_ECHO", "1");
                   box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
                 },
                 kDumpFailed},
        TextCase{"WinRarEchoesItsCommandLine",
                 [](Sandbox& box) {
                   box.WriteMainSettings(kBackupLines + SecretLines("\r\n") + AlertLines() +
                                         "password=Y\r\n");
                   box.SetEnvironment("STANDIN_WINRAR_ECHO", "1");
                   box.SetEnvironment("STANDIN_WINRAR_EXIT", "1");
                 },
                 kZipFailed},
        TextCase{"FailureTextHoldsASecret",
                 [](Sandbox& box) {
                   box.WriteMainSettings(
                       "LocalBackupDir=D:\\Missing\\" + std::string(kZipPassword.value) +
                       "\r\nDatabase=Sales\r\n" + SecretLines("\r\n") + AlertLines());
                 },
                 "Error: CreateDirectory ", false},
        TextCase{"ToolPrintsTenMegabytesOfAnyBytes",
                 [](Sandbox& box) {
                   box.WriteMainSettings(kBackupLines + SecretLines("\r\n") + AlertLines());
                   box.WriteFile(box.Native("D:\\hostile.txt"), HostileOutput());
                   box.SetEnvironment("STANDIN_SQLCMD_PRINT_FILE", box.ToolPath("D:\\hostile.txt"));
                   box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
                 },
                 kDumpFailed},
        // A byte of another code page in the name, read as it is on Linux.
        TextCase{"DatabaseNameOfAnotherCodePage",
                 [](Sandbox& box) {
                   box.WriteMainSettings(
                       "LocalBackupDir=D:\\Backup\r\nDatabase=Sal\xE9s\x1b[2J\r\n" +
                       SecretLines("\r\n") + AlertLines());
                   box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
                 },
                 kDumpFailed}),
    CaseName());

// Where each mask stands in `text`: "" when every one stands whole, no letter
// or digit right before or after it; else the first word it is inside of.
std::string MaskInsideAWord(const std::string& text) {
  const std::string mask = "********";
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  };
  for (std::size_t at = text.find(mask); at != std::string::npos; at = text.find(mask, at + 1)) {
    std::size_t end = at;
    while (end < text.size() && text[end] == '*') ++end;
    if ((at > 0 && word(text[at - 1])) || (end < text.size() && word(text[end]))) {
      const std::size_t start = text.find_last_of(" \n", at);
      return text.substr(
          start == std::string::npos ? 0 : start + 1,
          text.find_first_of(" \n", end) - (start == std::string::npos ? 0 : start + 1));
    }
    at = end;
  }
  return "";
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// A password of one to three letters that the program's own words hold:
// every message is the program's, letter for letter, and so are the alerts'
// sentences; nothing is masked inside a word, which would show where the
// letters stood.
using ShortPasswordTest = AlertedRunTest<std::string>;

TEST_P(ShortPasswordTest, NeitherChangesTheProgramsWordsNorPointsAtThem) {
  box.WriteMainSettings(kBackupLines + AlertLines() + "Password=" + GetParam() +
                        "\r\nGmailAppPass=" + kMailPassword.value +
                        "\r\nTgBotToken=" + kBotToken.value + "\r\n");
  box.SetEnvironment("STANDIN_SQLCMD_EXIT", "1");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError.substr(0, result.standardError.find('\n')),
            "Backup: " + std::string(kDumpFailed));
  EXPECT_EQ(MaskInsideAWord(result.standardError), "");

  ASSERT_EQ(mail->MessageCount(), 1);
  const MimeEntity message = ParseEntity(mail->Message(1));
  const std::string raw = message.Value("Subject");
  const std::string subject = DecodeEncodedWords(raw).value_or(raw);
  EXPECT_TRUE(subject.starts_with("Backup failed: Sales on ")) << subject;
  EXPECT_EQ(MaskInsideAWord(subject), "");
  const std::vector<MimeEntity> parts = MultipartParts(message);
  ASSERT_EQ(parts.size(), 1u);
  const std::string text = WithoutCarriageReturns(DecodeQuotedPrintable(parts[0].body));
  EXPECT_TRUE(text.starts_with("The backup of Sales on ")) << text;
  EXPECT_NE(text.find(" failed at "), std::string::npos) << text;
  EXPECT_NE(text.find(":\n" + std::string(kDumpFailed) + "\n"), std::string::npos) << text;
  EXPECT_EQ(MaskInsideAWord(text), "");

  ASSERT_EQ(telegram->RecordCount(), 1);
  const std::string alert = telegram->Record(1, ".json");
  EXPECT_NE(alert.find("failed at "), std::string::npos);
  EXPECT_NE(alert.find(std::string(kDumpFailed) + "\\n"), std::string::npos);
}

// Letters of "Database backup failed.", "Backup failed: Sales on", "The
// backup of ... failed at".
INSTANTIATE_TEST_SUITE_P(Passwords, ShortPasswordTest,
                         ::testing::Values("e", "p", "a", "ba", "at", "ai", "ail", "ase", "Sal"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return "Password_" + param.param;
                         });

}  // namespace
}  // namespace backup::testing
