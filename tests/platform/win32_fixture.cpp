/*
 * Gives the platform tests UTF-8 helpers for files, folders and attributes, and a scoped
 * environment variable; paths and names are widened to UTF-16 before Windows or the standard
 * library gets them. A fatal assertion in a helper leaves only that helper, so the calling test
 * runs on after it. The destructors reset attributes after a test without failures and put
 * variables back.
 */
#include "tests/platform/win32_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win32_api.h"
#include "platform/win32_text.h"

namespace backup::testing {

namespace fs = std::filesystem;

namespace {

fs::path SystemPath(const std::string& path) { return fs::path(Utf8ToWide(path)); }

}  // namespace

Win32PlatformTest::~Win32PlatformTest() {
  if (::testing::Test::HasFailure()) return;  // kept as it is for inspection
  std::error_code error;
  // The error_code forms end the walk on a failure instead of throwing, which a destructor must
  // not do.
  for (fs::recursive_directory_iterator entry(folder_.Path(), error), end; !error && entry != end;
       entry.increment(error)) {
    ::SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

std::string Win32PlatformTest::PathOf(const std::string& name) const {
  return WideToUtf8((folder_.Path() / Utf8ToWide(name)).wstring());
}

void Win32PlatformTest::WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(SystemPath(path), std::ios::binary | std::ios::trunc);
  file << content;
  ASSERT_TRUE(file.good()) << "writing " << path;
}

std::string Win32PlatformTest::ReadFile(const std::string& path) {
  std::ifstream file(SystemPath(path), std::ios::binary);
  // A file that cannot be opened reads as empty text.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Win32PlatformTest::MakeFolder(const std::string& path) {
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr)) << "making " << path;
}

unsigned long Win32PlatformTest::Attributes(const std::string& path) {
  return ::GetFileAttributesW(Utf8ToWide(path).c_str());
}

void Win32PlatformTest::SetAttributes(const std::string& path, unsigned long attributes) {
  ASSERT_TRUE(::SetFileAttributesW(Utf8ToWide(path).c_str(), attributes))
      << "setting the attributes of " << path;
}

std::string Win32PlatformTest::ProbePath() {
  return platform_.ProgramFolder() + "\\" + BACKUP_WIN32_CHILD_PROBE_NAME;
}

ScopedVariable::ScopedVariable(const std::string& name, const std::optional<std::string>& value)
    : name_(Utf8ToWide(name)) {
  // The size asked for counts the ending null, the second call's result does not: "abc" gives 4,
  // then 3. A variable set to empty text gives 1, so it is restored as empty, not removed.
  const DWORD size = ::GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring text(size, L'\0');
    text.resize(::GetEnvironmentVariableW(name_.c_str(), text.data(), size));
    previous_ = text;
  }
  ::SetEnvironmentVariableW(name_.c_str(), value ? Utf8ToWide(*value).c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
  ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

}  // namespace backup::testing
