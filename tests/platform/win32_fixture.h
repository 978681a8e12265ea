#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32_platform.h"
#include "tests/support/test_folders.h"

namespace backup::testing {

// The Windows platform, with a temporary folder for the test. Paths are
// UTF-8 texts, as the program passes them.
class Win32PlatformTest : public ::testing::Test {
 protected:
  // Clears the attributes of everything in the folder, so that read-only,
  // hidden and system files can be removed with it.
  ~Win32PlatformTest() override;

  // The path of `name` in the test's folder.
  std::string PathOf(const std::string& name) const;
  static void WriteFile(const std::string& path, const std::string& content);
  static std::string ReadFile(const std::string& path);
  static void MakeFolder(const std::string& path);
  // GetFileAttributesW; INVALID_FILE_ATTRIBUTES when there is nothing.
  static unsigned long Attributes(const std::string& path);
  static void SetAttributes(const std::string& path, unsigned long attributes);
  // The probe that the RunCommand tests start (win32_child_probe.cpp),
  // built beside this test program.
  std::string ProbePath();

  TempFolder folder_;
  Win32Platform platform_;
};

// Sets (or, with no value, removes) a variable of this process's environment
// for the test's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const std::string& name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

}  // namespace backup::testing
