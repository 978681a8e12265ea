#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::FailureText;
using testing::Letters;
using testing::NulEnded;
using testing::PlatformTest;
using testing::VariedBytes;

constexpr const char* kProbe = BACKUP_CHILD_PROBE;

bool AppearsSoon(const fs::path& path) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs the probe (child_probe.cpp), which reports into `report` what it got.
class RunCommandTest : public PlatformTest {
 protected:
  Command Probe(const std::string& mode, std::vector<std::string> arguments = {}) const {
    Command command;
    command.program = kProbe;
    command.arguments = std::move(arguments);
    command.extraEnvironment = {{"PROBE_MODE", mode}, {"PROBE_OUT", report_.string()}};
    return command;
  }
  std::string Report() const { return ReadFile(report_.string()); }

  const fs::path report_ = folder_.Path() / "report";
};

// ---------------------------------------------------------------------------

struct ExitCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
  std::string mode;
  std::string argument;
  int expected;
};

class ExitStatusTest : public RunCommandTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatusTest, WaitingReturnsTheChildsStatus) {
  const ExitCase& c = GetParam();
  EXPECT_EQ(platform_.RunCommand(Probe(c.mode, {c.argument}), true), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatusTest,
                         ::testing::Values(ExitCase{"Success", "exit", "0", 0},
                                           ExitCase{"Failure", "exit", "3", 3},
                                           ExitCase{"HighestStatus", "exit", "255", 255},
                                           ExitCase{"KilledByTermIs128PlusSignal", "signal",
                                                    std::to_string(SIGTERM), 128 + SIGTERM},
                                           ExitCase{"KilledByKillIs128PlusSignal", "signal",
                                                    std::to_string(SIGKILL), 128 + SIGKILL}),
                         testing::CaseName());

TEST_F(RunCommandTest, BareNameIsFoundOnTheSearchPath) {
  EXPECT_EQ(platform_.RunCommand(Command{"sh", {"-c", "exit 5"}, {}, {}}, true), 5);
}

// ---------------------------------------------------------------------------

struct ArgumentsCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> arguments;
};

class ArgumentsTest : public RunCommandTest, public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(ArgumentsTest, ReachTheChildUnchangedOneEach) {
  const ArgumentsCase& c = GetParam();
  ASSERT_EQ(platform_.RunCommand(Probe("argv", c.arguments), true), 0);
  std::vector<std::string> expected = {kProbe};
  expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
  EXPECT_EQ(NulEnded(Report()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    HardCases, ArgumentsTest,
    ::testing::Values(ArgumentsCase{"None", {}},
                      ArgumentsCase{"Spaces", {"two words", " leading", "trailing ", "  "}},
                      ArgumentsCase{"Quotes", {"\"double\"", "'single'", "un\"balanced", "\\\""}},
                      ArgumentsCase{"EmptyArguments", {"", "between", ""}},
                      ArgumentsCase{"LineEnds", {"line one\nline two", "\r\n", "tab\there"}},
                      ArgumentsCase{"NonAscii", {"Grüße", "日本語", "\xff\xfe not UTF-8"}},
                      ArgumentsCase{"LeadingDashes", {"-c", "--help", "-", "--"}},
                      ArgumentsCase{"ShellCharactersAreNotInterpreted",
                                    {"$HOME", "*", "a;b|c&d", "`id`", ">out", "~"}},
                      ArgumentsCase{"BackslashesAreNotMappedInArguments",
                                    {"C:\\Backup\\", "\\\\server\\share", "D:\\x.bak"}}),
    testing::CaseName());

TEST_F(RunCommandTest, ProgramPathIsMappedButPassedAsGiven) {
  fs::create_directories(Native("C:\\tools"));
  fs::copy_file(kProbe, Native("C:\\tools\\probe"));
  Command command = Probe("argv", {"x"});
  command.program = "C:\\tools\\probe";
  ASSERT_EQ(platform_.RunCommand(command, true), 0);
  EXPECT_EQ(NulEnded(Report()), (std::vector<std::string>{"C:\\tools\\probe", "x"}));
}

// ---------------------------------------------------------------------------

struct EnvironmentCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::pair<std::string, std::string>> extra;
  std::string variable;
  std::vector<std::string> expected;  // every entry of that name the child sees
};

class EnvironmentTest : public RunCommandTest,
                        public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentTest, ChildSeesEachVariableOnceAndThisProcessIsUnchanged) {
  const EnvironmentCase& c = GetParam();
  const char* ownBefore = std::getenv(c.variable.c_str());
  const std::string before = ownBefore == nullptr ? "<unset>" : ownBefore;
  Command command = Probe("env", {c.variable});
  command.extraEnvironment.insert(command.extraEnvironment.end(), c.extra.begin(), c.extra.end());
  ASSERT_EQ(platform_.RunCommand(command, true), 0);
  EXPECT_EQ(NulEnded(Report()), c.expected);
  const char* ownAfter = std::getenv(c.variable.c_str());
  EXPECT_EQ(ownAfter == nullptr ? "<unset>" : ownAfter, before);
}

INSTANTIATE_TEST_SUITE_P(Variables, EnvironmentTest,
                         ::testing::Values(EnvironmentCase{"ExtraVariableReachesTheChild",
                                                           {{"BACKUP_TEST_SECRET", "pa ss=w\nörd"}},
                                                           "BACKUP_TEST_SECRET",
                                                           {"BACKUP_TEST_SECRET=pa ss=w\nörd"}},
                                           EnvironmentCase{"EmptyValueIsSet",
                                                           {{"BACKUP_TEST_EMPTY", ""}},
                                                           "BACKUP_TEST_EMPTY",
                                                           {"BACKUP_TEST_EMPTY="}},
                                           EnvironmentCase{"ExtraVariableReplacesAnInheritedOne",
                                                           {{"PATH", "/replaced"}},
                                                           "PATH",
                                                           {"PATH=/replaced"}},
                                           EnvironmentCase{"LaterExtraVariableReplacesAnEarlierOne",
                                                           {{"BACKUP_TEST_TWICE", "first"},
                                                            {"BACKUP_TEST_TWICE", "second"}},
                                                           "BACKUP_TEST_TWICE",
                                                           {"BACKUP_TEST_TWICE=second"}}),
                         testing::CaseName());

TEST_F(RunCommandTest, VariableNameWithAnEqualsSignIsAFailure) {
  Command command = Probe("exit", {"0"});
  command.extraEnvironment.emplace_back("A=B", "c");
  EXPECT_EQ(
      FailureText([&] { platform_.RunCommand(command, true); }),
      std::string("RunCommand ") + kProbe + ": the environment variable name \"A=B\" is not valid");
}

TEST_F(RunCommandTest, InheritedVariablesReachTheChild) {
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(platform_.RunCommand(Probe("env", {"PATH"}), true), 0);
  EXPECT_EQ(NulEnded(Report()), std::vector<std::string>{std::string("PATH=") + path});
}

// ---------------------------------------------------------------------------

struct InputCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
};

class StandardInputTest : public RunCommandTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(StandardInputTest, TextReachesTheChildWhichThenReadsTheEnd) {
  Command command = Probe("stdin");
  command.standardInput = GetParam().text;
  ASSERT_EQ(platform_.RunCommand(command, true), 0);
  EXPECT_EQ(Report(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StandardInputTest,
    ::testing::Values(InputCase{"Script", "BACKUP DATABASE [Sales]\r\nGO\r\n"},
                      InputCase{"Empty", ""},
                      InputCase{"NulAndNoFinalLineEnd", std::string("a\0b", 3)},
                      InputCase{"MoreThanAPipeHolds", Letters(3 * 1024 * 1024 + 7)}),
    testing::CaseName());

TEST_F(RunCommandTest, WithoutInputTheChildReadsTheEndAtOnce) {
  ASSERT_EQ(platform_.RunCommand(Probe("stdin"), true), 0);
  EXPECT_EQ(Report(), "");
}

TEST_F(RunCommandTest, ChildEndingWithoutReadingItsInputIsNoFailure) {
  Command command = Probe("exit", {"7"});
  command.standardInput = Letters(4 * 1024 * 1024);
  EXPECT_EQ(platform_.RunCommand(command, true), 7);
}

// ---------------------------------------------------------------------------

// The child gets the null device for output and error, and no descriptor of
// this process beyond the standard three, even one left inheritable.
class DescriptorsTest : public RunCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DescriptorsTest, ChildHasOnlyTheStandardThree) {
  const bool withInput = GetParam();
  std::FILE* inheritable = std::fopen((folder_.Path() / "open").string().c_str(), "w");
  ASSERT_NE(inheritable, nullptr);
  Command command = Probe("fds");
  if (withInput) command.standardInput = "input";
  const int status = platform_.RunCommand(command, true);
  std::fclose(inheritable);
  ASSERT_EQ(status, 0);

  const std::string report = Report();
  const std::string input = withInput ? "0 pipe:" : "0 /dev/null\n";
  EXPECT_EQ(report.substr(0, input.size()), input) << report;
  const std::size_t afterInput = report.find('\n') + 1;
  EXPECT_EQ(report.substr(afterInput), "1 /dev/null\n2 /dev/null\n") << report;
}

INSTANTIATE_TEST_SUITE_P(Input, DescriptorsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "WithInputText" : "WithoutInputText");
                         });

// ---------------------------------------------------------------------------

struct StartFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string program;
  std::string expected;
};

class StartFailureTest : public RunCommandTest,
                         public ::testing::WithParamInterface<StartFailureCase> {
 protected:
  StartFailureTest() {
    fs::create_directories(Native("C:\\tools"));
    WriteFile("C:\\tools\\data.txt", "#!/bin/sh\n");
  }
};

TEST_P(StartFailureTest, IsAFailureNamingTheProgramAndTheError) {
  for (const bool wait : {true, false}) {
    EXPECT_EQ(FailureText([&] {
                platform_.RunCommand(Command{GetParam().program, {}, {}, {}}, wait);
              }),
              GetParam().expected)
        << "wait " << wait;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartFailureTest,
    ::testing::Values(StartFailureCase{"BareNameNotOnTheSearchPath", "backup-no-such-program",
                                       "RunCommand backup-no-such-program: No such file or "
                                       "directory"},
                      StartFailureCase{"MissingPath", "C:\\tools\\missing.exe",
                                       "RunCommand C:\\tools\\missing.exe: No such file or "
                                       "directory"},
                      StartFailureCase{"FileWithoutExecutePermission", "C:\\tools\\data.txt",
                                       "RunCommand C:\\tools\\data.txt: Permission denied"},
                      StartFailureCase{"Folder", "C:\\tools",
                                       "RunCommand C:\\tools: Permission denied"}),
    testing::CaseName());

TEST_F(RunCommandTest, BareNameIsNeverTakenFromTheCurrentFolder) {
  const std::string name = "backup-probe-in-current-folder";
  fs::copy_file(kProbe, folder_.Path() / name);
  const testing::CurrentFolder current(folder_.Path());
  EXPECT_EQ(FailureText([&] {
              platform_.RunCommand(Command{name, {}, {}, {}}, true);
            }),
            "RunCommand " + name + ": No such file or directory");
}

// ---------------------------------------------------------------------------

TEST_F(RunCommandTest, WithoutWaitingReturnsAtOnceWhileTheChildGoesOn) {
  const fs::path go = folder_.Path() / "go";
  // The child ends only once it sees `go`, which appears only after the call
  // has returned.
  EXPECT_EQ(platform_.RunCommand(Probe("await", {go.string()}), false), 0);
  EXPECT_FALSE(fs::exists(report_));
  std::ofstream(go).put('\n');
  ASSERT_TRUE(AppearsSoon(report_));
  EXPECT_EQ(Report(), "done");
}

class SessionTest : public RunCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionTest, OnlyAChildNotWaitedForHasASessionOfItsOwn) {
  const bool wait = GetParam();
  platform_.RunCommand(Probe("session"), wait);
  ASSERT_TRUE(AppearsSoon(report_));
  EXPECT_EQ(Report(), wait ? "shared" : "own");
}

INSTANTIATE_TEST_SUITE_P(Wait, SessionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Waited" : "NotWaited");
                         });

}  // namespace
}  // namespace backup
