#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/posix_platform.h"
#include "tests/support/test_folders.h"

namespace backup::testing {

// The real platform with its drives mapped into a temporary folder, drive C
// present and empty.
class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest();

  // Where a Windows path text ends up on this system.
  std::string Native(const std::string& windowsPath) const;
  void WriteFile(const std::string& windowsPath, const std::string& content) const;
  std::string ReadFile(const std::string& windowsPath) const;
  void SetPermissions(const std::string& windowsPath, std::filesystem::perms perms) const;
  std::filesystem::perms Permissions(const std::string& windowsPath) const;

  TempFolder folder_;
  std::string driveRoot_;
  PosixPlatform platform_;
};

}  // namespace backup::testing
