#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/win32_api.h"
#include "platform/win32_critical_message.h"
#include "platform/win32_text.h"
#include "tests/platform/win32_fixture.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::Win32PlatformTest;

using ProcessServicesTest = Win32PlatformTest;

// Wine's ntdll has functions of its own that Windows' has not.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The build names the folder in its own form: under wine a Unix path, which
// (starting at the top of the current drive, Z: being /) names the same
// folder.
TEST_F(ProcessServicesTest, ProgramFolderIsTheFolderOfTheRunningProgram) {
  const std::string folder = platform_.ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_TRUE(fs::equivalent(Utf8ToWide(folder), BACKUP_PLATFORM_TESTS_DIR)) << folder;
}

// The tests run with LC_ALL=C (see CMakeLists.txt), which wine takes for
// English (United States).
TEST_F(ProcessServicesTest, DayTagInAnEnglishLocaleIsAnEnglishAbbreviation) {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(::GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH), 0);
  if (std::wstring_view(locale).substr(0, 3) != L"en-") {
    GTEST_SKIP() << "the user's locale is " << WideToUtf8(locale) << ", not an English one";
  }
  const std::set<std::string> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  EXPECT_EQ(days.count(platform_.DayTag()), 1u) << platform_.DayTag();
}

TEST_F(ProcessServicesTest, BeepNeverFails) { EXPECT_NO_THROW(platform_.Beep()); }

// ---------------------------------------------------------------------------
// ShowCritical: a message box where the user sees this process's window
// station, the event log where nobody does. Under wine without a display the
// station is visible and a message box returns at once; cmake/wine-run.sh
// passes no display on, so no test waits for a click. On Windows itself a
// box would wait for one, and those tests are skipped.

// A window station of its own, which nobody sees, for this process while it
// lives; the previous one comes back after.
class InvisibleWindowStation {
 public:
  InvisibleWindowStation()
      : previous_(::GetProcessWindowStation()),
        station_(::CreateWindowStationW(nullptr, 0, WINSTA_ALL_ACCESS, nullptr)) {
    switched_ = station_ != nullptr && ::SetProcessWindowStation(station_);
  }
  ~InvisibleWindowStation() {
    if (switched_) ::SetProcessWindowStation(previous_);
    if (station_ != nullptr) ::CloseWindowStation(station_);
  }
  InvisibleWindowStation(const InvisibleWindowStation&) = delete;
  InvisibleWindowStation& operator=(const InvisibleWindowStation&) = delete;

  bool Switched() const { return switched_; }

 private:
  HWINSTA previous_;
  HWINSTA station_;
  bool switched_ = false;
};

TEST_F(ProcessServicesTest, InteractiveWindowStationIsVisible) {
  if (!UnderWine()) GTEST_SKIP() << "where tests run on Windows, the station may be a service's";
  EXPECT_TRUE(ProcessWindowStationIsVisible());
}

TEST_F(ProcessServicesTest, WindowStationOfItsOwnIsNotVisible) {
  const InvisibleWindowStation station;
  ASSERT_TRUE(station.Switched()) << "error " << ::GetLastError();
  EXPECT_FALSE(ProcessWindowStationIsVisible());
}

TEST_F(ProcessServicesTest, ShowCriticalReturnsWhereTheUserSeesTheStation) {
  if (!UnderWine()) GTEST_SKIP() << "the message box would wait for a click";
  ASSERT_TRUE(ProcessWindowStationIsVisible());
  EXPECT_NO_THROW(platform_.ShowCritical("Database backup failed."));
}

TEST_F(ProcessServicesTest, ShowCriticalReturnsWhereNobodySeesTheStation) {
  const InvisibleWindowStation station;
  ASSERT_TRUE(station.Switched()) << "error " << ::GetLastError();
  EXPECT_NO_THROW(
      platform_.ShowCritical("Error: Gr\xc3\xbc\xc3\x9f"
                             "e"));
}

}  // namespace
}  // namespace backup
