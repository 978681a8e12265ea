#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/run_command_fixture.h"
#include "tests/support/case_name.h"

#ifdef _WIN32
#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#else
#include <cstdio>
#endif

// The child's input and output, what else it inherits, and a child not
// waited for.
namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::Letters;
using testing::RunCommandTest;

// ---------------------------------------------------------------------------

struct InputCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
};

class StandardInputTest : public RunCommandTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(StandardInputTest, TextReachesTheChildWhichThenReadsTheEnd) {
  for (const bool wait : {true, false}) {
    std::error_code ignored;
    fs::remove(FsPath(report_), ignored);
    Command command = Child("stdin");
    command.standardInput = GetParam().text;
    ASSERT_EQ(platform_.RunCommand(command, wait).status, 0);
    ASSERT_TRUE(ReportAppears()) << "wait " << wait;
    EXPECT_TRUE(Report() == GetParam().text) << Report().size() << " bytes reported, wait " << wait;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StandardInputTest,
    ::testing::Values(InputCase{"Script", "BACKUP DATABASE [Sales]\r\nGO\r\n"},
                      InputCase{"Config", "url = \"https://api.telegram.org/\"\r\n"},
                      InputCase{"Empty", ""},
                      InputCase{"NulAndNoFinalLineEnd", std::string("a\0b\x1a", 4)},
                      InputCase{"MoreThanAPipeHolds", Letters(3 * 1024 * 1024 + 7)}),
    testing::CaseName());

TEST_F(RunCommandTest, WithoutInputTheChildReadsTheEndAtOnce) {
  ASSERT_EQ(platform_.RunCommand(Child("stdin"), true).status, 0);
  EXPECT_EQ(Report(), "");
}

TEST_F(RunCommandTest, ChildEndingWithoutReadingItsInputIsNoFailure) {
  Command command = Child("exit", {"7"});
  command.standardInput = Letters(4 * 1024 * 1024);
  EXPECT_EQ(platform_.RunCommand(command, true).status, 7);
}

// ---------------------------------------------------------------------------

struct OutputCase {
  std::string name;
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
  std::size_t errorBytes;
  std::size_t outputBytes;
  std::string last;
};

class ChildOutputTest : public RunCommandTest, public ::testing::WithParamInterface<OutputCase> {};

// The child writes all of its standard error before its standard output,
// each write waiting for the pipe to take it, so their order is certain.
TEST_P(ChildOutputTest, WaitedForChildGivesTheExactEndOfWhatItWrote) {
  const OutputCase& c = GetParam();
  const CommandResult result = platform_.RunCommand(
      Child("chatter", {std::to_string(c.errorBytes), std::to_string(c.outputBytes), c.last}),
      true);
  EXPECT_EQ(result.status, 0);
  const std::string written = testing::ChatterText(c.errorBytes, c.outputBytes, c.last);
  const std::string expected =
      written.substr(written.size() - std::min(written.size(), kCommandOutputBytes));
  EXPECT_TRUE(result.output == expected) << result.output.size() << " bytes given";
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, ChildOutputTest,
    ::testing::Values(OutputCase{"Nothing", 0, 0, ""},
                      OutputCase{"AShortErrorText", 0, 0, "Msg 3201, Level 16, State 1"},
                      // Letters that the OEM code pages of Western Europe hold.
                      OutputCase{"TextBeyondAscii", 0, 0, "Zugriff verweigert: \xc3\xbc\xc3\xa9"},
                      OutputCase{"ExactlyTheTailOnStandardError", kCommandOutputBytes, 0, ""},
                      OutputCase{"BothStreamsAroundTheTailsEnd", 3000, 2000, ""},
                      OutputCase{"MegabytesOnBothStreams", 5 * 1024 * 1024 + 3, 3 * 1024 * 1024 + 7,
                                 "\r\nOperating system error 5"}),
    testing::CaseName());

// The program's own output: each line whole, ended as the system's text
// files end their lines. (On Windows the pipe is not a console, so the line
// is UTF-8 bytes; RunCommand reads what it gets in the OEM code page, so
// only ASCII comes back unchanged here.)
TEST_F(RunCommandTest, OutputLinesReachStandardOutputEachWithItsLineEnd) {
  const CommandResult result = platform_.RunCommand(
      Child("output-lines", {"ok       sqlcmd found", "", "summary  x"}), true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, POSIX_OR_WIN32("ok       sqlcmd found\n\nsummary  x\n",
                                          "ok       sqlcmd found\r\n\r\nsummary  x\r\n"));
}

// A child that answers its input on its output as it reads it fills the
// output pipe long before it has read the whole input.
TEST_F(RunCommandTest, ChildWritingWhileItReadsItsInputNeverHoldsTheWritingUp) {
  Command command = Child("echo");
  command.standardInput = Letters(3 * 1024 * 1024 + 11);
  const CommandResult result = platform_.RunCommand(command, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output ==
              command.standardInput->substr(command.standardInput->size() - kCommandOutputBytes));
}

class OwnOutputTest : public RunCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnOutputTest, ChildsOutputNeverReachesThisProgramsOwn) {
  const bool wait = GetParam();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const CommandResult result =
      platform_.RunCommand(Child("chatter", {"5000", "5000", "end"}), wait);
  const bool written = ReportAppears();
  const std::string ownOutput = ::testing::internal::GetCapturedStdout();
  const std::string ownError = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written);
  EXPECT_EQ(ownOutput.size() + ownError.size(), 0u);
  EXPECT_EQ(result.output.size(), wait ? kCommandOutputBytes : 0u);
}

INSTANTIATE_TEST_SUITE_P(Wait, OwnOutputTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Waited" : "NotWaited");
                         });

// ---------------------------------------------------------------------------

// A waited-for child gets one pipe for output and error, the null device for
// input unless text is given, and nothing else of this process, even what
// was left inheritable.
class InheritanceTest : public RunCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InheritanceTest, ChildGetsOnlyItsStandardInputOutputAndError) {
  const bool withInput = GetParam();
#ifdef _WIN32
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const std::string name =
      "Local\\backup-test-inherited-" + std::to_string(::GetCurrentProcessId());
  const UniqueHandle event(::CreateEventW(&inheritable, TRUE, FALSE, Utf8ToWide(name).c_str()));
  ASSERT_TRUE(event.IsOpen());
  Command command =
      Child("handles", {std::to_string(reinterpret_cast<std::uintptr_t>(event.Get())), name});
  if (withInput) command.standardInput = "input";
  ASSERT_EQ(platform_.RunCommand(command, true).status, 0);
  EXPECT_EQ(Report(), std::string(withInput ? "pipe" : "char") + " pipe pipe closed");
#else
  std::FILE* inheritable = std::fopen((folder_.Path() / "open").string().c_str(), "w");
  ASSERT_NE(inheritable, nullptr);
  Command command = Child("fds");
  if (withInput) command.standardInput = "input";
  const int status = platform_.RunCommand(command, true).status;
  std::fclose(inheritable);
  ASSERT_EQ(status, 0);

  const std::string report = Report();
  const std::string input = withInput ? "0 pipe:" : "0 /dev/null\n";
  EXPECT_EQ(report.substr(0, input.size()), input) << report;
  const std::size_t afterInput = report.find('\n') + 1;
  const std::size_t afterOutput = report.find('\n', afterInput) + 1;
  const std::string output = report.substr(afterInput, afterOutput - afterInput);
  EXPECT_TRUE(output.starts_with("1 pipe:")) << report;
  EXPECT_EQ(report.substr(afterOutput), "2" + output.substr(1)) << report;
#endif
}

INSTANTIATE_TEST_SUITE_P(Input, InheritanceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "WithInputText" : "WithoutInputText");
                         });

// ---------------------------------------------------------------------------

struct GoesOnCase {
  std::string name;
  friend void PrintTo(const GoesOnCase& c, std::ostream* os) { *os << c.name; }
  std::string role;
  bool wait;
};

class GoesOnTest : public RunCommandTest, public ::testing::WithParamInterface<GoesOnCase> {};

// A process that ends only once it sees `go`, which appears only after the
// call has returned: a child not waited for, or one that a waited-for child
// leaves running with its output pipe. The wait is for the child's end, not
// for the end of its output; had it gone on, the process would have given
// up waiting for `go` and reported so.
TEST_P(GoesOnTest, CallReturnsWhileTheProcessGoesOn) {
  const std::string go = PathOf("go");
  EXPECT_EQ(platform_.RunCommand(Child(GetParam().role, {Native(go)}), GetParam().wait).status, 0);
  EXPECT_FALSE(Exists(report_));
  WriteFile(go, "\n");
  ASSERT_TRUE(ReportAppears());
  EXPECT_EQ(Report(), "done");
}

INSTANTIATE_TEST_SUITE_P(Processes, GoesOnTest,
                         ::testing::Values(GoesOnCase{"ChildNotWaitedFor", "await", false},
                                           GoesOnCase{"ProcessAWaitedForChildLeavesRunning",
                                                      "leave-running", true}),
                         testing::CaseName());

// A waited-for child that leaves a process writing into its output pipe for
// ever, and ends once that process has begun: the wait ends with the child.
// A wait that looked for the child's end only while the pipe was quiet would
// never return with the trickle of lines; one that looked only while it was
// empty, or read on after the end until it was, never with the flood.
struct PrinterCase {
  std::string name;
  friend void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.name; }
  std::string mode;
};

class LeftPrinterTest : public RunCommandTest, public ::testing::WithParamInterface<PrinterCase> {
 protected:
  // The printer stops once `keep_` is gone or its output closed, and then
  // removes its report: it never outlives the test, however the test ends.
  void TearDown() override {
    std::error_code ignored;
    fs::remove(FsPath(keep_), ignored);
    while (Exists(report_)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const std::string keep_ = PathOf("keep-printing");
};

TEST_P(LeftPrinterTest, WaitEndsWithTheChildWhateverTheProcessItLeftWrites) {
  WriteFile(keep_, "\n");
  const CommandResult result =
      platform_.RunCommand(Child("leave-printing", {Native(keep_), GetParam().mode, "5"}), true);
  EXPECT_EQ(result.status, 5);
  if (GetParam().mode == "lines") {
    // The printer's lines come slowly: the child's own text, written just
    // before it ended, is within the end that is kept.
    EXPECT_NE(result.output.find(testing::kLeavingPrinterText), std::string::npos) << result.output;
  } else {
    EXPECT_EQ(result.output.size(), kCommandOutputBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Printers, LeftPrinterTest,
                         ::testing::Values(PrinterCase{"ALineEveryFewMilliseconds", "lines"},
                                           PrinterCase{"AsMuchAsThePipeTakes", "flood"}),
                         testing::CaseName());

#ifndef _WIN32
class SessionTest : public RunCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionTest, OnlyAChildNotWaitedForHasASessionOfItsOwn) {
  const bool wait = GetParam();
  platform_.RunCommand(Child("session"), wait);
  ASSERT_TRUE(ReportAppears());
  EXPECT_EQ(Report(), wait ? "shared" : "own");
}

INSTANTIATE_TEST_SUITE_P(Wait, SessionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Waited" : "NotWaited");
                         });
#endif

}  // namespace
}  // namespace backup
