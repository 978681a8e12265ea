#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "platform/posix_platform.h"

namespace backup::testing {

// The text of the Failure that `call` throws, or "<no failure>".
template <typename Call>
std::string FailureText(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "<no failure>";
}

// A fresh folder under the system's temporary folder for one test. Removed
// when the test passes; kept, and its path printed, when the test fails, so
// what the platform left there can be looked at.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets the current folder for the test's lifetime.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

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
