#include "tests/platform/platform_fixture.h"

#include <fstream>
#include <iterator>

#include "platform/posix_path.h"

namespace backup::testing {

namespace fs = std::filesystem;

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
