/*
 * Runs real child processes through RunCommand and compares what they saw with what was asked for:
 * arguments, environment, standard input, handles and exit code. Probe builds a command whose two
 * extra variables tell the child what to do and where to write its report; the test then reads
 * that file back. Waiting calls can read the report at once, the others first poll for it with
 * AppearsSoon. Commands that cannot start are checked by the exact text of the failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/win32_api.h"
#include "platform/win32_error.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"
#include "tests/platform/win32_fixture.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::FailureText;
using testing::Letters;
using testing::NulEnded;
using testing::ScopedVariable;
using testing::VariedBytes;
using testing::Win32PlatformTest;

// Looks every 10 milliseconds and gives up after about 20 seconds, so a child that never reports
// fails the test instead of hanging it. The steady clock keeps the limit right when the system
// time is changed.
bool AppearsSoon(const std::string& path) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(Utf8ToWide(path))) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Builds the whole failure text, such as "RunCommand backup-no-such-program: ... (2)" for
// ERROR_FILE_NOT_FOUND. The middle comes from WindowsErrorText, so the tests hold no wording of
// Windows' own.
std::string Expected(const std::string& operation, const std::string& subject, DWORD error) {
  return operation + " " + subject + ": " + WindowsErrorText(error) + " (" + std::to_string(error) +
         ")";
}

// Runs the probe (win32_child_probe.cpp), which reports into `report_` what
// it got.
class RunCommandTest : public Win32PlatformTest {
 protected:
  // The mode and the report path travel as extra variables, which leaves the arguments and the
  // input free for the test. A test may change the returned command, but must add to
  // extraEnvironment rather than assign it, or the probe loses its orders.
  Command Probe(const std::string& mode, std::vector<std::string> arguments = {}) {
    Command command;
    command.program = ProbePath();
    command.arguments = std::move(arguments);
    command.extraEnvironment = {{"PROBE_MODE", mode}, {"PROBE_OUT", report_}};
    return command;
  }
  std::string Report() const { return ReadFile(report_); }

  // PathOf may be called here because the base class, with its folder, is built before this
  // member.
  const std::string report_ = PathOf("report");
};

// ---------------------------------------------------------------------------

struct ExitCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
  // Handed to the probe as its argument, in decimal or in hexadecimal with 0x.
  std::string code;
  int expected;
};

// RunCommandTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ExitStatusTest : public RunCommandTest, public ::testing::WithParamInterface<ExitCase> {};

// Windows exit codes are unsigned 32-bit numbers and RunCommand returns an int with the same bits:
// 0xC0000005 is 3221225477, and less 4294967296 that is -1073741819.
TEST_P(ExitStatusTest, WaitingReturnsTheChildsExitCodeAsItsBits) {
  EXPECT_EQ(platform_.RunCommand(Probe("exit", {GetParam().code}), true), GetParam().expected);
}

// 256 shows that the code is not cut to its low byte, which would be 0 and look like success.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ExitStatusTest,
    ::testing::Values(ExitCase{"Success", "0", 0}, ExitCase{"Failure", "3", 3},
                      ExitCase{"AboveOneByte", "256", 256},
                      ExitCase{"HighestPositive", "0x7FFFFFFF", 0x7FFFFFFF},
                      ExitCase{"AboveTwoToThe31IsNegative", "0x80000000", INT32_MIN},
                      ExitCase{"AccessViolationCode", "0xC0000005", -1073741819},
                      ExitCase{"AllBitsSet", "0xFFFFFFFF", -1}),
    testing::CaseName());

// The exit code 5 proves that cmd.exe itself ran, as the name given has neither folder nor
// extension.
TEST_F(RunCommandTest, BareNameIsFoundOnTheSearchPathWithExeAdded) {
  EXPECT_EQ(platform_.RunCommand(Command{"cmd", {"/c", "exit 5"}, {}, {}}, true), 5);
}

TEST_F(RunCommandTest, BareNameIsFoundInAFolderOfTheSearchPath) {
  MakeFolder(PathOf("tools"));
  ASSERT_TRUE(::CopyFileW(Utf8ToWide(ProbePath()).c_str(),
                          Utf8ToWide(PathOf("tools\\backup-probe-on-path.exe")).c_str(), TRUE));
  // The search path now holds this one folder, so the exit code 9 can only come from the copy in
  // it. The variable is put back when the test ends.
  const ScopedVariable path("PATH", PathOf("tools"));
  Command command = Probe("exit", {"9"});
  // Only the program changes; the probe's variables and arguments stay as Probe set them.
  command.program = "backup-probe-on-path";
  EXPECT_EQ(platform_.RunCommand(command, true), 9);
}

// ---------------------------------------------------------------------------
// Arguments, read back by the child's C runtime and by CommandLineToArgvW

struct ArgumentsCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> arguments;
};

class ArgumentsTest : public RunCommandTest, public ::testing::WithParamInterface<ArgumentsCase> {
 protected:
  // The child reports its whole argument list, so the program's path is expected first. Each text
  // ends in a null, which keeps spaces, line ends and empty arguments apart: {"", "between", ""}
  // must come back as four texts with the path. A failed run leaves this helper before an old or
  // missing report is compared.
  void ExpectReadBackBy(const std::string& mode) {
    const ArgumentsCase& c = GetParam();
    ASSERT_EQ(platform_.RunCommand(Probe(mode, c.arguments), true), 0);
    std::vector<std::string> expected = {ProbePath()};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(NulEnded(Report()), expected);
  }
};

// Windows passes one command line, not a list, and each child splits it for itself. The C runtime
// and CommandLineToArgvW have their own splitting code, so the same quoting has to satisfy both.
TEST_P(ArgumentsTest, ReachTheChildsCRuntimeUnchangedOneEach) { ExpectReadBackBy("argv"); }

TEST_P(ArgumentsTest, ReachCommandLineToArgvWUnchangedOneEach) { ExpectReadBackBy("argv-shell32"); }

INSTANTIATE_TEST_SUITE_P(
    HardCases, ArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"None", {}},
        ArgumentsCase{"Spaces", {"two words", " leading", "trailing ", "  "}},
        ArgumentsCase{"Tabs", {"tab\there", "\t"}},
        ArgumentsCase{"Quotes", {"\"double\"", "'single'", "un\"balanced", "\"", "\"\"", "a\"\"b"}},
        ArgumentsCase{"BackslashesBeforeQuotes",
                      {"\\\"", "a\\\\\"b", "\\\\\\\"", "x\\\"y\\\\\"z", "\\\\\"quoted\\\\\""}},
        ArgumentsCase{"TrailingBackslashesInQuotedArguments",
                      {"C:\\Program Files\\", "two words\\\\", "a b\\\\\\"}},
        ArgumentsCase{"TrailingBackslashesInBareArguments", {"C:\\Backup\\", "\\\\", "x\\\\\\"}},
        ArgumentsCase{"BackslashesElsewhereStaySingle",
                      {"\\\\server\\share", "C:\\a\\b c\\d", "\\a\\"}},
        ArgumentsCase{"EmptyArguments", {"", "between", ""}},
        ArgumentsCase{"LineEnds", {"line one\nline two", "\r\n", "v\vt"}},
        ArgumentsCase{"NonAscii",
                      {"Gr\xc3\xbc\xc3\x9f"
                       "e",
                       "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80 smile"}},
        ArgumentsCase{"LeadingDashes", {"-c", "--help", "-", "--", "/c"}},
        ArgumentsCase{"NothingIsExpanded",
                      {"%PATH%", "*", "a&b|c^d", "<in", ">out", "!x!", "$(x)"}}),
    testing::CaseName());

// An unquoted path would be split at its space, and the child would see "...\with" as its first
// argument.
TEST_F(RunCommandTest, ProgramPathWithASpaceIsTheFirstArgumentAsGiven) {
  MakeFolder(PathOf("with space"));
  const std::string program = PathOf("with space\\probe.exe");
  ASSERT_TRUE(::CopyFileW(Utf8ToWide(ProbePath()).c_str(), Utf8ToWide(program).c_str(), TRUE));
  // Both readers are tried on the same copy, and the report of the first run is replaced by that
  // of the second.
  for (const std::string mode : {"argv", "argv-shell32"}) {
    Command command = Probe(mode, {"x"});
    command.program = program;
    ASSERT_EQ(platform_.RunCommand(command, true), 0);
    EXPECT_EQ(NulEnded(Report()), (std::vector<std::string>{program, "x"})) << mode;
  }
}

// ---------------------------------------------------------------------------

struct EnvironmentCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::pair<std::string, std::string>> extra;
  // The name the probe looks up, passed as its argument; its spelling may differ from the one in
  // `extra`.
  std::string variable;
  std::vector<std::string> expected;  // every entry of that name the child sees, case ignored
};

class EnvironmentTest : public RunCommandTest,
                        public ::testing::WithParamInterface<EnvironmentCase> {};

// The case's variables are added behind PROBE_MODE and PROBE_OUT, which the probe still needs.
// Comparing the full list of matching entries catches a duplicate, which a plain lookup of one
// value would hide.
TEST_P(EnvironmentTest, ChildSeesEachVariableOnce) {
  const EnvironmentCase& c = GetParam();
  Command command = Probe("env", {c.variable});
  command.extraEnvironment.insert(command.extraEnvironment.end(), c.extra.begin(), c.extra.end());
  ASSERT_EQ(platform_.RunCommand(command, true), 0);
  EXPECT_EQ(NulEnded(Report()), c.expected);
}

// Windows ignores letter case in variable names, so "path" must push out the inherited PATH, and
// the child sees the new spelling. For the name given twice, "first" is dropped and one entry,
// "Backup_Test_Twice=second", is left. A value may hold an equals sign, since only the name ends
// at one.
INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentTest,
    ::testing::Values(EnvironmentCase{"ExtraVariableReachesTheChild",
                                      {{"BACKUP_TEST_SECRET", "pa ss=w\xc3\xb6rd"}},
                                      "BACKUP_TEST_SECRET",
                                      {"BACKUP_TEST_SECRET=pa ss=w\xc3\xb6rd"}},
                      EnvironmentCase{"EmptyValueIsSet",
                                      {{"BACKUP_TEST_EMPTY", ""}},
                                      "BACKUP_TEST_EMPTY",
                                      {"BACKUP_TEST_EMPTY="}},
                      EnvironmentCase{"ExtraReplacesAnInheritedVariableOfAnotherLetterCase",
                                      {{"path", "C:\\replaced"}},
                                      "PATH",
                                      {"path=C:\\replaced"}},
                      EnvironmentCase{
                          "LaterExtraVariableReplacesAnEarlierOne",
                          {{"BACKUP_TEST_TWICE", "first"}, {"Backup_Test_Twice", "second"}},
                          "BACKUP_TEST_TWICE",
                          {"Backup_Test_Twice=second"}}),
    testing::CaseName());

// Asks for one variable of each kind: the first is set only in this process, the second only in
// the command.
TEST_F(RunCommandTest, InheritedVariablesReachTheChildBesideTheExtraOnes) {
  const ScopedVariable inherited("BACKUP_TEST_INHERITED", "from the parent");
  ASSERT_EQ(platform_.RunCommand(Probe("env", {"BACKUP_TEST_INHERITED", "PROBE_MODE"}), true), 0);
  EXPECT_EQ(NulEnded(Report()),
            (std::vector<std::string>{"BACKUP_TEST_INHERITED=from the parent", "PROBE_MODE=env"}));
}

// Without extra variables no block is made: the child gets this process's
// environment as it is.
TEST_F(RunCommandTest, WithoutExtraVariablesTheChildGetsThisEnvironment) {
  // Probe is not used, since it would add extra variables; the probe finds its mode and report
  // path in this process's environment instead. All three are put back when the test ends.
  const ScopedVariable mode("PROBE_MODE", "env");
  const ScopedVariable out("PROBE_OUT", report_);
  const ScopedVariable inherited("BACKUP_TEST_INHERITED", "as it is");
  ASSERT_EQ(platform_.RunCommand(Command{ProbePath(), {"BACKUP_TEST_INHERITED"}, {}, {}}, true), 0);
  EXPECT_EQ(NulEnded(Report()), std::vector<std::string>{"BACKUP_TEST_INHERITED=as it is"});
}

// In an environment block the entry would be "A=B=c", which reads as the variable A with the value
// "B=c", so the name has to be refused rather than passed on.
TEST_F(RunCommandTest, VariableNameWithAnEqualsSignIsAFailure) {
  Command command = Probe("exit", {"0"});
  command.extraEnvironment.emplace_back("A=B", "c");
  EXPECT_EQ(FailureText([&] { platform_.RunCommand(command, true); }),
            "RunCommand " + ProbePath() + ": the environment variable name \"A=B\" is not valid");
}

// ---------------------------------------------------------------------------

struct InputCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
};

class StandardInputTest : public RunCommandTest, public ::testing::WithParamInterface<InputCase> {};

// The probe reads to the end of its input, so the waiting call returns only if the writing end of
// the pipe is closed after the text. The texts are compared outside EXPECT_EQ so that a failure
// prints a size and not megabytes.
TEST_P(StandardInputTest, TextReachesTheChildWhichThenReadsTheEnd) {
  Command command = Probe("stdin");
  command.standardInput = GetParam().text;
  ASSERT_EQ(platform_.RunCommand(command, true), 0);
  EXPECT_TRUE(Report() == GetParam().text) << Report().size() << " bytes reported";
}

// The explicit length 4 keeps the null and what follows it; without it the string would stop after
// "a". The byte 0x1a is Ctrl+Z, which a text-mode read on Windows takes for the end of the input.
// The last text has 3145735 bytes, so it can only arrive if the child reads while the rest is
// still being written.
INSTANTIATE_TEST_SUITE_P(
    Texts, StandardInputTest,
    ::testing::Values(InputCase{"Script", "url = \"https://api.telegram.org/\"\r\n"},
                      InputCase{"Empty", ""},
                      InputCase{"NulAndNoFinalLineEnd", std::string("a\0b\x1a", 4)},
                      InputCase{"MoreThanAPipeHolds", Letters(3 * 1024 * 1024 + 7)}),
    testing::CaseName());

// A child that shared this process's own input could wait there for a user to type.
TEST_F(RunCommandTest, WithoutInputTheChildReadsTheEndAtOnce) {
  ASSERT_EQ(platform_.RunCommand(Probe("stdin"), true), 0);
  EXPECT_EQ(Report(), "");
}

// The child ends with most of the 4 MiB unwritten, so writing to the pipe breaks off. That must
// not hide the exit code, which is still 7.
TEST_F(RunCommandTest, ChildEndingWithoutReadingItsInputIsNoFailure) {
  Command command = Probe("exit", {"7"});
  command.standardInput = Letters(4 * 1024 * 1024);
  EXPECT_EQ(platform_.RunCommand(command, true), 7);
}

// ---------------------------------------------------------------------------

// The child gets the null device for output and error (and input, unless
// text is given), and no handle of this process beyond those, even one left
// inheritable.
class HandlesTest : public RunCommandTest, public ::testing::WithParamInterface<bool> {};

// An inherited handle has the same value in the child as in the parent, so the event's number is
// passed as an argument and the probe can test it there. The report names input, output, error and
// then the event: "pipe char char closed" with input text, "char char char closed" without. The
// null device counts as a character device.
TEST_P(HandlesTest, ChildGetsOnlyItsStandardHandles) {
  const bool withInput = GetParam();
  // TRUE makes the event inheritable, so a child started with plain handle inheritance would get
  // it.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const UniqueHandle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.IsOpen());
  Command command =
      Probe("handles", {std::to_string(reinterpret_cast<std::uintptr_t>(event.Get()))});
  if (withInput) command.standardInput = "input";
  ASSERT_EQ(platform_.RunCommand(command, true), 0);
  EXPECT_EQ(Report(), std::string(withInput ? "pipe" : "char") + " char char closed");
}

// Bool runs the test with false and true, and the names tell which of the two failed.
INSTANTIATE_TEST_SUITE_P(Input, HandlesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "WithInputText" : "WithoutInputText");
                         });

// ---------------------------------------------------------------------------

struct StartFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string program;  // "{folder}" stands for the test's folder
  DWORD error;
};

class StartFailureTest : public RunCommandTest,
                         public ::testing::WithParamInterface<StartFailureCase> {
 protected:
  // data.exe exists and has the right extension but holds plain text, so it is found and then
  // refused by Windows.
  StartFailureTest() {
    MakeFolder(PathOf("tools"));
    WriteFile(PathOf("tools\\data.exe"), "not a program");
  }
  // Replaces the first token only, which is enough as no case has more. A bare name has none and
  // stays as it is.
  std::string Program() const {
    std::string program = GetParam().program;
    const std::string token = "{folder}";
    if (const std::size_t at = program.find(token); at != std::string::npos) {
      program.replace(at, token.size(), WideToUtf8(folder_.Path().wstring()));
    }
    return program;
  }
};

// A start that fails must be reported without waiting too, where no exit code could tell of it
// later.
TEST_P(StartFailureTest, IsAFailureNamingTheProgramAndTheWindowsError) {
  const std::string program = Program();
  for (const bool wait : {true, false}) {
    EXPECT_EQ(FailureText([&] {
                platform_.RunCommand(Command{program, {}, {}, {}}, wait);
              }),
              Expected("RunCommand", program, GetParam().error))
        << "wait " << wait;
  }
}

// In PathGetsNoExtension the file data.exe lies right beside the path asked for. If ".exe" were
// added, the error would be ERROR_BAD_EXE_FORMAT (193) and not ERROR_FILE_NOT_FOUND (2).
INSTANTIATE_TEST_SUITE_P(
    Programs, StartFailureTest,
    ::testing::Values(
        StartFailureCase{"BareNameNotOnTheSearchPath", "backup-no-such-program",
                         ERROR_FILE_NOT_FOUND},
        StartFailureCase{"MissingFile", "{folder}\\tools\\missing.exe", ERROR_FILE_NOT_FOUND},
        StartFailureCase{"MissingFolder", "{folder}\\none\\missing.exe", ERROR_PATH_NOT_FOUND},
        StartFailureCase{"PathGetsNoExtension", "{folder}\\tools\\data", ERROR_FILE_NOT_FOUND},
        StartFailureCase{"FileThatIsNoProgram", "{folder}\\tools\\data.exe", ERROR_BAD_EXE_FORMAT}),
    testing::CaseName());

// Left to itself, CreateProcess looks for a bare name in the current folder too. A working copy of
// the probe is put there, so the failure shows that it was passed over and not merely missing.
TEST_F(RunCommandTest, BareNameIsNeverTakenFromTheCurrentFolder) {
  const std::string name = "backup-probe-in-current-folder";
  ASSERT_TRUE(::CopyFileW(Utf8ToWide(ProbePath()).c_str(),
                          Utf8ToWide(PathOf(name + ".exe")).c_str(), TRUE));
  const testing::CurrentFolder current(folder_.Path());
  EXPECT_EQ(FailureText([&] {
              platform_.RunCommand(Command{name, {}, {}, {}}, true);
            }),
            Expected("RunCommand", name, ERROR_FILE_NOT_FOUND));
}

// The program's name comes first on the command line, where a quote cannot be escaped, so such a
// name could not reach the child intact. The text carries no Windows error number.
TEST_F(RunCommandTest, ProgramNameWithAQuoteIsAFailure) {
  EXPECT_EQ(FailureText([&] {
              platform_.RunCommand(Command{"a\"b", {}, {}, {}}, true);
            }),
            "RunCommand a\"b: the program name contains a double quote, which no file name can");
}

// ---------------------------------------------------------------------------

TEST_F(RunCommandTest, WithoutWaitingReturnsAtOnceWhileTheChildGoesOn) {
  // The 0 returned below is not an exit code, since the child is still waiting for this file.
  const std::string go = PathOf("go");
  // The child ends only once it sees `go`, which appears only after the call
  // has returned.
  EXPECT_EQ(platform_.RunCommand(Probe("await", {go}), false), 0);
  // This cannot race with the child, which reports only after `go` is written on the next line.
  EXPECT_FALSE(fs::exists(Utf8ToWide(report_)));
  WriteFile(go, "\n");
  ASSERT_TRUE(AppearsSoon(report_));
  EXPECT_EQ(Report(), "done");
}

// The call does not wait for the child, yet the whole text must arrive and the pipe must then be
// closed, or the probe would never finish reading and report.
TEST_F(RunCommandTest, WithoutWaitingTheInputTextStillReachesTheChild) {
  Command command = Probe("stdin");
  command.standardInput = "url = \"x\"\r\n";
  EXPECT_EQ(platform_.RunCommand(command, false), 0);
  ASSERT_TRUE(AppearsSoon(report_));
  EXPECT_EQ(Report(), "url = \"x\"\r\n");
}

}  // namespace
}  // namespace backup
