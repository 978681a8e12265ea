#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/critical_message.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/case_name.h"

#ifdef _WIN32
#include <string_view>

#include "platform/win32/api.h"
#include "platform/win32/text.h"
#endif

namespace backup {
namespace {

namespace fs = std::filesystem;
using ProcessServicesTest = testing::PlatformTest;

// The build names the folder in its own form: under wine a Unix path, which
// (starting at the top of the current drive, Z: being /) names the same
// folder.
TEST_F(ProcessServicesTest, ProgramFolderIsTheFolderOfTheRunningProgram) {
  const std::string folder = platform_.ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), POSIX_OR_WIN32('/', '\\'));
  EXPECT_TRUE(fs::equivalent(FsPath(folder), BACKUP_PLATFORM_TESTS_DIR)) << folder;
}

// The tests run with LC_ALL=C (see CMakeLists.txt), which wine takes for
// English (United States).
TEST_F(ProcessServicesTest, DayTagInAnEnglishLocaleIsAnEnglishAbbreviation) {
#ifdef _WIN32
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(::GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH), 0);
  if (std::wstring_view(locale).substr(0, 3) != L"en-") {
    GTEST_SKIP() << "the user's locale is " << WideToUtf8(locale) << ", not an English one";
  }
#else
  if (testing::Variable("LC_ALL") != "C") GTEST_SKIP() << "needs LC_ALL=C";
#endif
  const std::set<std::string> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  EXPECT_EQ(days.count(platform_.DayTag()), 1u) << platform_.DayTag();
}

TEST_F(ProcessServicesTest, BeepNeverFailsWithOrWithoutATerminal) {
  EXPECT_NO_THROW(platform_.Beep());
}

// More than a second: on POSIX the seconds and the nanoseconds below one
// second must both be right, or the system refuses the sleep and it returns
// at once.
TEST_F(ProcessServicesTest, SleepLastsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  platform_.Sleep(1010);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1010));
}

// How a failure's details follow its message: on standard error indented
// under it, in the event-log entry after an empty line. Each details line
// ends however its tool ended it; every one is a line of its own.
struct DetailsCase {
  std::string name;
  std::string details;
  std::string written;  // after the message's own line on standard error
  std::string entry;    // the whole event-log entry
};

const DetailsCase kDetails[] = {
    DetailsCase{"None", "", "", "Database backup failed."},
    DetailsCase{"OneLine", "Msg 3201", "  Msg 3201\n", "Database backup failed.\r\n\r\nMsg 3201"},
    DetailsCase{"ReasonThenToolOutput", "sqlcmd ended with exit status 1\nMsg 3201\r\n",
                "  sqlcmd ended with exit status 1\n  Msg 3201\n",
                "Database backup failed.\r\n\r\nsqlcmd ended with exit status 1\r\nMsg 3201"},
    DetailsCase{"LinesEndedEveryWay", "a\r\nb\nc\rd", "  a\n  b\n  c\n  d\n",
                "Database backup failed.\r\n\r\na\r\nb\r\nc\r\nd"}};

class CriticalTextTest : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(CriticalTextTest, DetailsFollowTheMessageLineByLine) {
  EXPECT_EQ(StandardErrorLines("Database backup failed.", GetParam().details),
            "Backup: Database backup failed.\n" + GetParam().written);
  EXPECT_EQ(EventLogText("Database backup failed.", GetParam().details), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(Details, CriticalTextTest, ::testing::ValuesIn(kDetails),
                         testing::CaseName());

#ifndef _WIN32
// On Windows the lines go to standard error too, and the entry to the event
// log (see win32/messages_test.cpp).
class ShowCriticalTest : public ProcessServicesTest,
                         public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(ShowCriticalTest, WritesTheMessageLineAndThenTheDetailsIndented) {
  ::testing::internal::CaptureStderr();
  platform_.ShowCritical("Database backup failed.", GetParam().details);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Backup: Database backup failed.\n" + GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Details, ShowCriticalTest, ::testing::ValuesIn(kDetails),
                         testing::CaseName());
#endif

}  // namespace
}  // namespace backup
