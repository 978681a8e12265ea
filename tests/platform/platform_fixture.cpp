#include "tests/platform/platform_fixture.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include "platform/posix_path.h"

namespace backup::testing {

namespace fs = std::filesystem;

namespace {

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? std::string("outside-a-test")
                                     : std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

TempFolder::TempFolder() {
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("backup-platform-" + CurrentTestName() + "-" + std::to_string(random()));
    if (fs::create_directory(path_)) break;
  }
}

TempFolder::~TempFolder() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "The test's folder is kept for inspection: " << path_.string() << "\n";
    return;
  }
  std::error_code ignored;
  // Tests make read-only files; removal needs no write permission on them.
  fs::remove_all(path_, ignored);
}

CurrentFolder::CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

CurrentFolder::~CurrentFolder() { fs::current_path(previous_); }

PlatformTest::PlatformTest()
    : driveRoot_((folder_.Path() / "drives").string()), platform_(driveRoot_) {
  fs::create_directories(fs::path(driveRoot_) / "c");
}

std::string PlatformTest::Native(const std::string& windowsPath) const {
  return MapWindowsPath(windowsPath, driveRoot_);
}

void PlatformTest::WriteFile(const std::string& windowsPath, const std::string& content) const {
  std::ofstream file(Native(windowsPath), std::ios::binary | std::ios::trunc);
  file << content;
  ASSERT_TRUE(file.good()) << "writing " << Native(windowsPath);
}

std::string PlatformTest::ReadFile(const std::string& windowsPath) const {
  std::ifstream file(Native(windowsPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void PlatformTest::SetPermissions(const std::string& windowsPath, fs::perms perms) const {
  fs::permissions(Native(windowsPath), perms, fs::perm_options::replace);
}

fs::perms PlatformTest::Permissions(const std::string& windowsPath) const {
  return fs::status(Native(windowsPath)).permissions() & fs::perms::mask;
}

}  // namespace backup::testing
