// Whole runs with settings files and names that a careless or hostile edit
// can produce: random bytes, a line of tens of MB, a million lines, NUL
// bytes, the limit of the first "=", every line-end form; and names and
// paths with characters that mean something to SQL, PowerShell, WinRAR,
// curl or a shell. Every run ends as the settings rules say, and none loses
// what was there: another day's archive and the share's files stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/e2e/local_services.h"
#include "tests/e2e/recording_curl.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

// The same bytes in every run, every value from 0 to 255 among them.
std::string RandomBytes(std::size_t count) {
  std::mt19937 random(20240611);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

constexpr std::size_t kHugeLineBytes = 30u << 20;  // 30 MiB
constexpr int kMillion = 1000000;

// A complete main file with every line ended by `eol`.
std::string GoodSettings(const std::string& eol) {
  std::string text = kBackupLines + kShareLines;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += eol.size()) {
    text.replace(at, 2, eol);
  }
  return text;
}

std::string MillionLines(const std::string& prefix, const std::string& eol) {
  std::string text;
  text.reserve(static_cast<std::size_t>(kMillion) * (prefix.size() + 8 + eol.size()));
  for (int i = 0; i < kMillion; ++i) text += prefix + std::to_string(i) + eol;
  return text;
}

const std::string kNul(1, '\0');
const std::string kIncomplete =
    MessageLine(kSettingsIncomplete) + "  " + kSettingsWithoutFolder + "\n";
const std::string kDumpFailedLine = MessageLine(kDumpFailed);
const std::string kDatabaseHoldsLineFeed = MessageLine(
    "Error: the value of Database holds a line feed: settings.txt needs CR LF line ends");
std::string Overflow(const std::string& file, int line, std::size_t position) {
  return "Backup: Error: d:\\korvalendium\\" + file + ":" + std::to_string(line) +
         ": overflow: the first \"=\" stands at position " + std::to_string(position) +
         ", past 32766\n";
}

// A settings file's text, made only when its case runs: every test process
// holds every case, and the largest texts are tens of MiB.
class LazyText {
 public:
  LazyText(const char* text) : LazyText(std::string(text)) {}
  LazyText(std::string text) : make_([text = std::move(text)] { return text; }) {}
  template <typename Make>
  requires std::is_invocable_r_v<std::string, Make> LazyText(Make make) : make_(std::move(make)) {}

  std::string operator()() const { return make_(); }

 private:
  std::function<std::string()> make_;
};

struct SettingsCase {
  const char* name;
  LazyText mainFile;
  std::string optionalFile;  // none when empty
  bool archived;             // the run succeeds, with a silent standard error
  std::string message;       // otherwise: its standard error, or how it starts
  bool wholeMessage = true;
  bool copiedToShare = true;  // when archived
  // The run stopped before it made a folder or started a program.
  bool nothingDone = false;

  friend void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }
};

class BadSettingsTest : public ::testing::TestWithParam<SettingsCase> {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallOnPath("sqlcmd");
    box.InstallOnPath("powershell");
    box.WriteFile(Local("Sales_" + day + ".zip"), kLastWeeksZip);
    box.WriteFile(Local(OtherDay()), "another day's archive");
    box.WriteFile(Shared(OtherDay()), "another day's archive on the share");
    box.WriteFile(Shared("notes.txt"), "not an archive");
  }

  // A day tag that is never today's.
  std::string OtherDay() const {
    return "Sales_" + std::string(day == "Mon" ? "Tue" : "Mon") + ".zip";
  }
  fs::path Local(const std::string& name) const { return box.Native("D:\\Backup\\" + name); }
  fs::path Shared(const std::string& name) const { return box.Native("E:\\Share\\" + name); }

  Sandbox box;
  std::string day;
};

TEST_P(BadSettingsTest, RunEndsAsTheRulesSayAndLosesNothing) {
  const SettingsCase& c = GetParam();
  box.WriteMainSettings(c.mainFile());
  if (!c.optionalFile.empty()) box.WriteOptionalSettings(c.optionalFile);
  const Sandbox::Result result = box.Run();

  const std::string today = "Sales_" + day + ".zip";
  if (c.archived) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_NE(ReadFile(Local(today)), kLastWeeksZip);
    if (c.copiedToShare) {
      EXPECT_TRUE(ReadFile(Shared(today)) == ReadFile(Local(today)));
    } else {
      EXPECT_FALSE(fs::exists(Shared(today)));
    }
  } else {
    EXPECT_EQ(result.exitStatus, 1);
    if (c.wholeMessage) {
      EXPECT_EQ(result.standardError, c.message);
    } else {
      EXPECT_TRUE(result.standardError.starts_with(c.message)) << result.standardError;
    }
    EXPECT_EQ(ReadFile(Local(today)), kLastWeeksZip);
  }
  if (c.nothingDone) {
    // The backup folder holds the two archives put there, no new folder.
    const auto entries = fs::directory_iterator(box.Native("D:\\Backup"));
    EXPECT_EQ(std::distance(fs::begin(entries), fs::end(entries)), 2);
    EXPECT_EQ(box.CallCount("sqlcmd"), 0);
    EXPECT_EQ(box.CallCount("powershell"), 0);
  }
  EXPECT_EQ(ReadFile(Local(OtherDay())), "another day's archive");
  EXPECT_EQ(ReadFile(Shared(OtherDay())), "another day's archive on the share");
  EXPECT_EQ(ReadFile(Shared("notes.txt")), "not an archive");
}

const std::string kKeyTo32766 = std::string(32765, 'k') + "=v";  // "=" at 32,766
const std::string kKeyTo32767 = std::string(32766, 'k') + "=v";  // "=" at 32,767

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsTest,
    ::testing::Values(
        SettingsCase{"RandomBytesSetNoFolder", [] { return RandomBytes(1 << 20); }, "", false,
                     kIncomplete},
        SettingsCase{"RandomBytesBeforeGoodLines",
                     [] { return RandomBytes(1 << 20) + "\r\n" + GoodSettings("\r\n"); }, "", true,
                     ""},
        SettingsCase{"HugeValue",
                     [] {
                       return GoodSettings("\r\n") + "Junk=" + std::string(kHugeLineBytes, 'x') +
                              "\r\n";
                     },
                     "", true, ""},
        SettingsCase{"HugeLineWithoutEquals",
                     [] { return GoodSettings("\r") + std::string(kHugeLineBytes, 'x') + "\r"; },
                     "", true, ""},
        SettingsCase{
            "HugeKey",
            [] { return GoodSettings("\r\n") + std::string(kHugeLineBytes, 'k') + "=v\r\n"; }, "",
            false, Overflow("settings.txt", 5, kHugeLineBytes + 1)},
        SettingsCase{"MillionLinesLaterWins",
                     [] { return MillionLines("Database=Old", "\r\n") + GoodSettings("\r\n"); }, "",
                     true, ""},
        // Lone LFs end no line: the million lines are one value, which is
        // refused, as any value holding a line feed.
        SettingsCase{"MillionLfLinesAreOneValue",
                     [] { return GoodSettings("\r\n") + MillionLines("Database=Other", "\n"); }, "",
                     false, kDatabaseHoldsLineFeed, true, true, true},
        // The folder's value holds the file's later lines, the password
        // among them: a folder name that Linux would make.
        SettingsCase{
            "LfOnlyFileStartingWithTheFolder",
            "LocalBackupDir=D:\\Backup\\Night\nDatabase=Sales\nPassword=SqlPw-1\n", "", false,
            MessageLine("Error: the value of LocalBackupDir holds a line feed: settings.txt "
                        "needs CR LF line ends"),
            true, true, true},
        SettingsCase{"NulInAnUnreadValue", GoodSettings("\r\n") + "Note=a" + kNul + "b\r\n", "",
                     true, ""},
        SettingsCase{"NulInTheKeyHidesIt", "Local" + kNul + GoodSettings("\r\n"), "", false,
                     kIncomplete},
        SettingsCase{"NulInTheDatabase", GoodSettings("\r\n") + "Database=Sa" + kNul + "les\r\n",
                     "", false,
                     kDumpFailedLine + "  RunCommand sqlcmd: an argument contains a NUL character, "
                                       "which the system cannot take\n"},
        SettingsCase{"NulInTheFolder",
                     GoodSettings("\r\n") + "LocalBackupDir=D:\\Back" + kNul + "up\r\n", "", false,
                     "Backup: Error: DirectoryExists ", false},
        SettingsCase{
            "NulInTheSharePath",
            GoodSettings("\r\n") + "networkcopy=Y\r\nNetworkPath=E:\\Sh" + kNul + "are\\\r\n", "",
            true, "", true, false},
        SettingsCase{"EqualsAt32766Cr", kKeyTo32766 + "\r" + GoodSettings("\r"), "", true, ""},
        SettingsCase{"EqualsAt32766CrLf", kKeyTo32766 + "\r\n" + GoodSettings("\r\n"), "", true,
                     ""},
        SettingsCase{"EqualsAt32766LfIsOneLineWithoutTheFolder",
                     kKeyTo32766 + "\n" + GoodSettings("\n"), "", false, kIncomplete},
        SettingsCase{"EqualsAt32767Cr", kKeyTo32767 + "\r" + GoodSettings("\r"), "", false,
                     Overflow("settings.txt", 1, 32767)},
        SettingsCase{"EqualsAt32767CrLf", kKeyTo32767 + "\r\n" + GoodSettings("\r\n"), "", false,
                     Overflow("settings.txt", 1, 32767)},
        SettingsCase{"EqualsAt32767Lf", kKeyTo32767 + "\n" + GoodSettings("\n"), "", false,
                     Overflow("settings.txt", 1, 32767)},
        SettingsCase{"EqualsAt32767InTheOptionalFile", GoodSettings("\r\n"),
                     "Database=Hr\r\n" + kKeyTo32767 + "\r\n", false,
                     Overflow("settingsdb.txt", 2, 32767)},
        SettingsCase{"LfOnlyFileIsOneLine", "Database=Sales\nLocalBackupDir=D:\\Backup\n", "",
                     false, kIncomplete}),
    CaseName());

// ---------------------------------------------------------------------------
// Names and paths

struct NameCase {
  const char* name;
  std::string folder;  // LocalBackupDir
  std::string database;
  std::string share;  // NetworkPath
  bool protect;       // a password, so WinRAR makes the archive

  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

// `text` with every `c` written twice, as T-SQL quotes it.
std::string Doubled(const std::string& text, char c) {
  std::string doubled;
  for (char each : text) {
    if (each == c) doubled += c;
    doubled += each;
  }
  return doubled;
}

// A file name in curl's -F, double-quoted with "\" and """ escaped.
std::string CurlQuoted(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

class OddNamesTest : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    // Under wine curl.exe is the real one: what it received shows in what
    // reaches the Bot API stand-in.
    box.InstallEveryTool(kUnderWine);
    box.InstallPowerShell();
    if (!kUnderWine) InstallRecordingCurl(box);
    telegram = StartTelegramServer(box);
    mail = StartMailServer(box, kMailUser, kMailPassword.value);
  }

  // Where a Windows path of the settings lands: a relative one in the
  // program's working folder.
  fs::path Located(const std::string& windowsPath) const {
    const fs::path native = box.Native(windowsPath);
    return native.is_relative() ? box.root() / "work" / native : native;
  }

  Sandbox box;
  std::string day;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
};

// Each child gets each name as exactly the one argument, or the exact text
// inside one, that makes it act on the right file; and every copy arrives.
TEST_P(OddNamesTest, EveryChildActsOnTheNamedFiles) {
  const NameCase& c = GetParam();
  const std::string label = c.database + "_" + day;
  if (kUnderWine && (c.folder + c.database + c.share).find('"') != std::string::npos) {
    GTEST_SKIP() << "Windows takes no '\"' in a file name";
  }
  const std::optional<std::string> settings =
      InSettingsEncoding("LocalBackupDir=" + c.folder + "\r\nDatabase=" + c.database +
                         "\r\nServer=db1\r\nUseWindowsAuth=yes\r\n" +
                         (c.protect ? "password=Y\r\nzippassword=pw\r\n" : "") +
                         "networkcopy=Y\r\nNetworkPath=" + c.share + "\r\n" + TelegramLines("1:T") +
                         MailLines(kMailPassword.value));
  if (!settings) GTEST_SKIP() << "the names do not fit in the ANSI code page";
  fs::create_directories(Located(c.share));
  box.WriteMainSettings(*settings);
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  // The paths as the children see them (native on Linux), relative ones
  // unchanged.
  // The paths as the children see them: native, relative ones unchanged.
  const std::string bak = box.ToolPath(c.folder + "\\" + c.database + ".bak");
  const std::string zip = box.ToolPath(c.folder + "\\" + label + ".zip");
  EXPECT_EQ(box.RecordedArguments("sqlcmd"),
            (std::vector<std::string>{"-S", "db1", "-E", "-b", "-x", "-Q",
                                      "BACKUP DATABASE [" + Doubled(c.database, ']') +
                                          "] TO DISK='" + Doubled(bak, '\'') + "' WITH INIT"}));
  if (c.protect) {
    // A path that begins with "-" would be taken for a switch without "--".
    std::vector<std::string> expected = {"a", "-afzip", "-ppw", "-y"};
    if (zip.starts_with("-") || bak.starts_with("-")) expected.push_back("--");
    expected.push_back(zip);
    expected.push_back(bak);
    EXPECT_EQ(box.RecordedArguments("WinRAR"), expected);
  } else if (!Sandbox::kRealPowerShell) {
    EXPECT_EQ(box.CallCount("powershell"), 1);
  }
  ASSERT_TRUE(fs::exists(Located(c.folder + "\\" + c.database + ".bak")));
  const std::string archive = ReadFile(Located(c.folder + "\\" + label + ".zip"));
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(ReadFile(Located(c.share + label + ".zip")) == archive);

  ASSERT_TRUE(box.WaitForProgramToEnd("curl"));
  if (!kUnderWine) {
    EXPECT_EQ(box.RecordedArguments("curl"),
              (std::vector<std::string>{"-q", "-s", "--form-string", "chat_id=@nightly", "-F",
                                        "document=@" + CurlQuoted(zip), "-K", "-"}));
  }
  ASSERT_EQ(telegram->RecordCount(), 1);
  EXPECT_TRUE(telegram->Record(1, ".document") == archive);

  ASSERT_EQ(mail->MessageCount(), 1);
  const std::vector<MimeEntity> parts = MultipartParts(ParseEntity(mail->Message(1)));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(DecodeBase64(parts[1].body) == archive);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddNamesTest,
    ::testing::Values(
        NameCase{"QuotesAndApostrophes", "D:\\it's \"q\"", "O'Brien \"x\"", "E:\\it's\\", false},
        NameCase{"Brackets", "D:\\[a] b]", "[Sa]les]", "E:\\[s]\\", true},
        NameCase{"ScriptingVariables", "D:\\$(SQLCMDSERVER) $(x)", "$(db)", "E:\\$(s)\\", false},
        NameCase{"PercentSigns", "D:\\%TEMP% 100%", "%USERNAME%", "E:\\%s%\\", true},
        NameCase{"SemicolonsAndCommas", "D:\\a;type=text,b", "x;y,z", "E:\\s;t,u\\", false},
        NameCase{"LeadingDashesInAbsolutePaths", "D:\\-x", "-Sales", "E:\\-s\\", true},
        NameCase{"RelativeFolderStartingWithADash", "-Backup", "-Sales", "E:\\Share\\", true},
        NameCase{"NonAsciiWithPowerShellsOtherQuotes",
                 "D:\\Sicherung \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC",
                 "B\xC3\xBC"
                 "cher\xE2\x80\x99s",
                 "E:\\\xC3\x9C"
                 "bersicht\\",
                 false},
        NameCase{"NonAsciiWithWinRar", "D:\\\xD0\xA0\xD0\xB5\xD0\xB7\xD0\xB5\xD1\x80\xD0\xB2",
                 "\xD0\x91\xD0\xB0\xD0\xB7\xD0\xB0", "E:\\\xD0\x90\\", true}),
    CaseName());

}  // namespace
}  // namespace backup::testing
