#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"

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

// Contents for test files. VariedBytes holds every byte value in a run that
// does not repeat at any buffer size; Letters is text without line ends.
std::string VariedBytes(std::size_t size);
std::string Letters(std::size_t size);

// The parts of a report that ends every part with a NUL byte, as the child
// probes write them; a report that does not end so fails the test.
std::vector<std::string> NulEnded(const std::string& text);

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

}  // namespace backup::testing
