#include "app/outgoing_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace backup {
namespace {

// --- The tool output an alert carries -------------------------------------------

struct TailCase {
  const char* name;
  std::string output;
  std::string tail;
};

class ToolOutputTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(ToolOutputTailTest, KeepsTheLastWholeLinesWithinTheLimit) {
  EXPECT_EQ(ToolOutputTail(GetParam().output), GetParam().tail);
}

const std::string kLine(99, 'x');  // with its "\n", 100 bytes

std::string Lines(int count, const std::string& last) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kLine + "\n";
  return text + last;
}

INSTANTIATE_TEST_SUITE_P(
    Output, ToolOutputTailTest,
    ::testing::Values(TailCase{"Nothing", "", ""}, TailCase{"OnlyLineEnds", "\r\n\r\n", ""},
                      TailCase{"ShortOutputWhole",
                               "Msg 3201\r\nOperating system error 5(Access is denied.)\r\n",
                               "Msg 3201\r\nOperating system error 5(Access is denied.)"},
                      TailCase{"ExactlyAtTheLimit", std::string(kToolOutputTailBytes, 'a'),
                               std::string(kToolOutputTailBytes, 'a')},
                      // 30 lines of 100 bytes and "end": the cut falls inside a line, which
                      // is dropped; 20 whole lines stay.
                      TailCase{"CutAtALineStart", Lines(30, "end"), Lines(20, "end")},
                      TailCase{"OneLongLineCutOnACharacter",
                               std::string(kToolOutputTailBytes - 1, 'a') + "\xC3\xA4" + "b",
                               std::string(kToolOutputTailBytes - 3, 'a') + "\xC3\xA4" + "b"},
                      TailCase{"CutInsideACharacterOfALongLine",
                               "\xC3\xA4" + std::string(kToolOutputTailBytes - 1, 'a'),
                               std::string(kToolOutputTailBytes - 1, 'a')}),
    testing::CaseName());

TEST(ToolOutputTail, NeverExceedsTheLimit) {
  EXPECT_LE(ToolOutputTail(Lines(1000, "")).size(), kToolOutputTailBytes);
}

// --- The alert's text ------------------------------------------------------------

// --- Printable UTF-8 -------------------------------------------------------------

struct PrintableCase {
  const char* name;
  std::string text;
  std::string line;   // as one line
  std::string lines;  // as a text of lines
};

class PrintableUtf8Test : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableUtf8Test, AsOneLine) {
  EXPECT_EQ(PrintableUtf8(GetParam().text, false), GetParam().line);
}
TEST_P(PrintableUtf8Test, AsLines) {
  EXPECT_EQ(PrintableUtf8(GetParam().text, true), GetParam().lines);
}

const std::string kReplacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableUtf8Test,
    ::testing::Values(
        PrintableCase{"PlainTextUnchanged", "Cannot open backup device 'D:\\Backup\\Sales.bak'.",
                      "Cannot open backup device 'D:\\Backup\\Sales.bak'.",
                      "Cannot open backup device 'D:\\Backup\\Sales.bak'."},
        PrintableCase{"WellFormedCharactersUnchanged", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80",
                      "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80",
                      "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        PrintableCase{"TabStays", "a\tb", "a\tb", "a\tb"},
        PrintableCase{"LineEndsStayOnlyInLines", "a\r\nb\nc", "a\\x0d\\x0ab\\x0ac", "a\r\nb\nc"},
        PrintableCase{"NulWrittenOut", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        PrintableCase{"TerminalEscapeWrittenOut", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m",
                      "\\x1b[31mred\\x1b[0m"},
        PrintableCase{"DeleteWrittenOut", "a\x7f", "a\\x7f", "a\\x7f"},
        PrintableCase{"C1ControlWrittenOut",
                      "a\xC2\x9B"
                      "1m",
                      "a\\u009b1m", "a\\u009b1m"},
        PrintableCase{"StrayByte", "Sales\xFF", "Sales" + kReplacement, "Sales" + kReplacement},
        // Windows-1252's "ä" read as UTF-8.
        PrintableCase{"LatinOneByte", "M\xE4rz", "M" + kReplacement + "rz",
                      "M" + kReplacement + "rz"},
        PrintableCase{"CharacterCutAtTheEnd", "ab\xE2\x82", "ab" + kReplacement + kReplacement,
                      "ab" + kReplacement + kReplacement},
        PrintableCase{"OverlongSlash", "\xC0\xAF", kReplacement + kReplacement,
                      kReplacement + kReplacement},
        PrintableCase{"Surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement,
                      kReplacement + kReplacement + kReplacement},
        PrintableCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80",
                      kReplacement + kReplacement + kReplacement + kReplacement,
                      kReplacement + kReplacement + kReplacement + kReplacement}),
    testing::CaseName());

// --- Cuts --------------------------------------------------------------------------

struct CutCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::string cut;
};

class CutToUtf16UnitsTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutToUtf16UnitsTest, KeepsWholeCharactersWithinTheLimit) {
  EXPECT_EQ(CutToUtf16Units(GetParam().text, GetParam().limit), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutToUtf16UnitsTest,
    ::testing::Values(CutCase{"WithinTheLimit", "abcd", 4, "abcd"},
                      CutCase{"OneOver", "abcde", 4, "abc\xE2\x80\xA6"},
                      // "ä" is one unit however many bytes it takes.
                      CutCase{"TwoByteCharactersCountOnce", "\xC3\xA4\xC3\xA4\xC3\xA4", 3,
                              "\xC3\xA4\xC3\xA4\xC3\xA4"},
                      // An emoji takes two units: it does not fit beside "a" in 3 - 1.
                      CutCase{"CharacterOutsideTheBasicPlaneCountsTwice",
                              "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, "a\xE2\x80\xA6"}),
    testing::CaseName());

TEST(CutToBytes, NeverCutsInsideACharacter) {
  // "ä" at bytes 4 and 5 of 8: within 7, room is left for 4 bytes before
  // the ellipsis, which would end inside it, so it goes whole.
  EXPECT_EQ(CutToBytes("abc\xC3\xA4xyz", 7), "abc\xE2\x80\xA6");
  EXPECT_EQ(CutToBytes("abcdef", 6), "abcdef");
}

// --- The one exit ----------------------------------------------------------------

SettingsStore SettingsOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  SettingsStore settings;
  for (const auto& [key, value] : entries) settings.Store(key, value);
  return settings;
}

const SettingsStore kSecretSettings = SettingsOf({{"Password", "SqlPw-1"},
                                                  {"zippassword", "Zip!Pw"},
                                                  {"GmailAppPass", "abcd efgh ijkl mnop"},
                                                  {"TgBotToken", "123456:AAE-tok"},
                                                  {"HeartbeatUrl", "https://hc-ping.com/5e1a"},
                                                  {"AzureSasUrl",
                                                   "https://acct.blob.core.windows.net/bk?sv=2021-"
                                                   "08-06&sp=cw&sig=Ab%2Bc9%3D&se=2027-01-01"},
                                                  {"User", "backup"},
                                                  {"Database", "Sales"}});

struct SecretCase {
  const char* name;
  std::string text;
  std::string masked;
};

class SecretMaskTest : public ::testing::TestWithParam<SecretCase> {};

// Every way out masks alike: the secret must not depend on which one a text
// takes.
TEST_P(SecretMaskTest, EveryChannelMasksEverySecret) {
  const OutgoingText outgoing(kSecretSettings);
  const std::string& masked = GetParam().masked;
  EXPECT_EQ(outgoing.Line(GetParam().text), masked);
  EXPECT_EQ(outgoing.ToolOutput(GetParam().text), masked);
  EXPECT_EQ(outgoing.Reason(GetParam().text), masked);
  // A message that is no fixed one of the program's is a failure's text.
  EXPECT_EQ(outgoing.Message("Error: " + GetParam().text), "Error: " + masked);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SecretMaskTest,
    ::testing::Values(
        SecretCase{"SqlPasswordEchoed", "SQLCMDPASSWORD=SqlPw-1", "SQLCMDPASSWORD=********"},
        SecretCase{"ArchivePasswordOnACommandLine", "WinRAR.exe a -afzip -pZip!Pw -y",
                   "WinRAR.exe a -afzip -p******** -y"},
        SecretCase{"AppPasswordWithItsSpaces", "login abcd efgh ijkl mnop refused",
                   "login ******** refused"},
        SecretCase{"TokenInAnAddress", "https://api.telegram.org/bot123456:AAE-tok/sendMessage",
                   "https://api.telegram.org/bot********/sendMessage"},
        SecretCase{"HeartbeatAddress", "GET https://hc-ping.com/5e1a/fail", "GET ********/fail"},
        SecretCase{"SasUrlWhole",
                   "PUT https://acct.blob.core.windows.net/bk?sv=2021-08-06&sp=cw&sig=Ab%2Bc9%3D&"
                   "se=2027-01-01 refused",
                   "PUT ******** refused"},
        // The signature alone grants what the whole URL does.
        SecretCase{"SasSignatureAlone", "?sp=cw&sig=Ab%2Bc9%3D", "?sp=cw&sig=********"},
        SecretCase{"SasSignatureWithItsEscapesRead", "signature Ab+c9= did not match",
                   "signature ******** did not match"},
        // A service that echoes the request writes the escapes its own way.
        SecretCase{"SasSignatureEchoedWithLowerCaseEscapes", "Query was sp=cw&sig=Ab%2bc9%3d",
                   "Query was sp=cw&sig=********"},
        SecretCase{"EveryOccurrence", "SqlPw-1 SqlPw-1", "******** ********"},
        SecretCase{"OtherValuesStay", "backup on Sales", "backup on Sales"}),
    testing::CaseName());

TEST(SecretMask, ASecretHoldingAnotherIsMaskedWhole) {
  const OutgoingText outgoing(SettingsOf({{"Password", "pw"}, {"zippassword", "pw-longer"}}));
  EXPECT_EQ(outgoing.Line("-ppw-longer and pw"), "-p******** and ********");
}

// Every spelling of a signature that a text may carry, whichever letter case
// its escapes were written in, in the settings and in the text.
TEST(SecretMask, EverySpellingOfTheSasSignature) {
  for (const char* written :
       {"EchoSIG%2BdEf%2FgHi%3D", "EchoSIG%2bdEf%2fgHi%3d", "EchoSIG+dEf/gHi="}) {
    SCOPED_TRACE(written);
    const OutgoingText outgoing(
        SettingsOf({{"AzureSasUrl",
                     "https://acct.blob.core.windows.net/bk?sp=cw&sig=" + std::string(written)}}));
    for (const char* spelling :
         {"EchoSIG%2BdEf%2FgHi%3D", "EchoSIG%2bdEf%2fgHi%3d", "EchoSIG+dEf/gHi="}) {
      EXPECT_EQ(outgoing.Reason(std::string("sig=") + spelling + "&se=1"), "sig=********&se=1")
          << spelling;
    }
  }
}

// A secret shorter than kSecretMaskedInsideWords is masked only where it
// stands whole: inside a word it would change the word and point at the
// letters. A longer one is masked wherever it is.
TEST(SecretMask, AShortSecretOnlyWhereItStandsWhole) {
  struct Case {
    const char* secret;
    const char* text;
    const char* masked;
  };
  for (const Case& c : {
           Case{"e", "Login failed for user 'sa'.", "Login failed for user 'sa'."},
           Case{"e", "password e was refused", "password ******** was refused"},
           Case{"e", "SQLCMDPASSWORD=e", "SQLCMDPASSWORD=********"},
           Case{"e", "e", "********"},
           Case{"ab", "(ab) abc cab ab1 1ab ab", "(********) abc cab ab1 1ab ********"},
           Case{"ail", "failed: ail", "failed: ********"},
           // Letters of another script count as letters.
           Case{"ab",
                "\xC3\xA9"
                "ab ab\xC3\xA9",
                "\xC3\xA9"
                "ab ab\xC3\xA9"},
           Case{"Zip!", "-pZip! Zip!s", "-p******** ********s"},
           // Characters are counted, not bytes: two of them are short.
           Case{"\xC3\xA9\xC3\xA9", "caf\xC3\xA9\xC3\xA9s \xC3\xA9\xC3\xA9",
                "caf\xC3\xA9\xC3\xA9s ********"},
       }) {
    const OutgoingText outgoing(SettingsOf({{"Password", c.secret}}));
    EXPECT_EQ(outgoing.Reason(c.text), c.masked) << c.secret << " in " << c.text;
    EXPECT_EQ(outgoing.ToolOutput(c.text), c.masked) << c.secret << " in " << c.text;
  }
}

// The program's own messages are its words; only the failure's text after
// "Error: " is masked.
TEST(SecretMask, TheProgramsMessagesAreNeverMasked) {
  for (const char* secret : {"e", "ba", "ZIP", "Database backup failed."}) {
    const OutgoingText outgoing(SettingsOf({{"Password", secret}, {"zippassword", "Error"}}));
    for (const char* message : {"Database backup failed.", "ZIP compression failed.",
                                "settings.txt missing or incomplete."}) {
      EXPECT_EQ(outgoing.Message(message), message) << secret;
    }
    EXPECT_EQ(outgoing.Message(std::string("Error: CreateDirectory D:\\") + secret +
                               ": Access is denied."),
              "Error: CreateDirectory D:\\********: Access is denied.")
        << secret;
  }
}

TEST(SecretMask, EmptySecretsMaskNothing) {
  const OutgoingText outgoing(SettingsOf({{"Password", ""}, {"TgBotToken", ""}}));
  EXPECT_EQ(outgoing.Line("Database backup failed."), "Database backup failed.");
}

// A settings file saved with LF line ends is one line: the value of its
// first key holds the rest of the file.
const SettingsStore kLfOnlySettings = SettingsOf(
    {{"LocalBackupDir",
      "D:\\Backup\nDatabase=Sales\nPassword= SqlPw-1 \nzippassword=Zip!Pw\nGmailAppPass=app pw\n"
      "TgBotToken=123456:AAE-tok"}});

TEST(LfOnlySettings, AMessageEchoingTheValueNamesTheCause) {
  const OutgoingText outgoing(kLfOnlySettings);
  EXPECT_EQ(outgoing.Message("Error: CreateDirectory " + kLfOnlySettings.Item("LocalBackupDir") +
                             ": Invalid name. (123)"),
            "Error: the value of LocalBackupDir holds a line feed: settings.txt needs CR LF line "
            "ends");
}

TEST(LfOnlySettings, TheSecretsInsideTheValueAreSecretsEverywhere) {
  const OutgoingText outgoing(kLfOnlySettings);
  const std::string echoed =
      "Cannot open backup device 'D:\\Backup\nDatabase=Sales\nPassword= SqlPw-1 \n"
      "zippassword=Zip!Pw\nGmailAppPass=app pw\nTgBotToken=123456:AAE-tok\\.bak'";
  const std::string masked = outgoing.ToolOutput(echoed);
  for (const char* secret : {"SqlPw-1", "Zip!Pw", "app pw", "123456:AAE-tok"}) {
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(masked.find("Database=Sales"), std::string::npos);
}

TEST(LfOnlySettings, AReasonEchoingTheValueNamesTheCause) {
  const OutgoingText outgoing(kLfOnlySettings);
  EXPECT_EQ(outgoing.Reason("there is no " + kLfOnlySettings.Item("LocalBackupDir") + "\\x.bak"),
            "the value of LocalBackupDir holds a line feed: settings.txt needs CR LF line ends");
  EXPECT_EQ(outgoing.Reason("sqlcmd ended with exit status 1"), "sqlcmd ended with exit status 1");
}

TEST(LfOnlySettings, MessagesWithoutTheValueStay) {
  const OutgoingText outgoing(kLfOnlySettings);
  EXPECT_EQ(outgoing.Message("Database backup failed."), "Database backup failed.");
}

TEST(OutgoingText, ALineFeedOfAnotherOriginIsWrittenOut) {
  const OutgoingText outgoing(kSecretSettings);
  EXPECT_EQ(outgoing.Message("Error: a\nb"), "Error: a\\x0ab");
}

std::size_t Utf16Units(const std::string& text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

TEST(OutgoingText, TenMegabytesOfAnythingFitATelegramMessage) {
  std::string output;
  for (int i = 0; output.size() < 10'000'000; ++i) {
    output += "line " + std::to_string(i) + " \x1b[2J" + std::string("\0\xFF\xC3", 3) + "\r\n";
  }
  const OutgoingText outgoing(kSecretSettings);
  const std::string telegram =
      OutgoingText::AlertTelegramText("header\n" + outgoing.ToolOutput(output));
  EXPECT_LE(Utf16Units(telegram), kTelegramUnits);
  EXPECT_EQ(PrintableUtf8(telegram, true), telegram);  // valid and printable already
  EXPECT_LE(outgoing.ToolOutput(output).size(), kToolOutputTailBytes);
  EXPECT_LE(outgoing.Message("Error: " + output).size(), kMessageBytes);
  EXPECT_LE(outgoing.Reason(output).size(), kReasonBytes);
}

// A reason keeps its start, where it says what failed; its lines stay lines.
TEST(OutgoingText, ReasonIsCutAtItsEnd) {
  const OutgoingText outgoing(kSecretSettings);
  const std::string path(3000, 'p');
  const std::string reason = outgoing.Reason("RunCommand sqlcmd: searched PATH (" + path + ")");
  EXPECT_EQ(reason.size(), kReasonBytes);
  EXPECT_TRUE(reason.starts_with("RunCommand sqlcmd: searched PATH (ppp")) << reason.substr(0, 40);
  EXPECT_TRUE(reason.ends_with("p\xE2\x80\xA6"));
  EXPECT_EQ(outgoing.Reason("first\r\nsecond\n"), "first\r\nsecond");
}

TEST(OutgoingText, OrdinaryTextsLeaveUnchanged) {
  const OutgoingText outgoing(kSecretSettings);
  const std::string output =
      "Msg 3201, Level 16, State 1, Server SQLSRV01, Line 1\r\n"
      "Cannot open backup device 'D:\\Backup\\Sales.bak'. Operating system error 5(Access is "
      "denied.).";
  EXPECT_EQ(outgoing.ToolOutput(output + "\r\n"), output);
  for (const char* message :
       {"settings.txt missing or incomplete.", "Database backup failed.", "ZIP compression failed.",
        "Error: CreateDirectory D:\\Backup: The system cannot find the path "
        "specified. (3)"}) {
    EXPECT_EQ(outgoing.Message(message), message);
  }
}

}  // namespace
}  // namespace backup
