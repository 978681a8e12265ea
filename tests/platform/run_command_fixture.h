#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/child_role.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/event_wait.h"

namespace backup::testing {

// A program file of this system, for a name without its extension.
inline std::string ProgramFile(const std::string& name) {
  return name + POSIX_OR_WIN32("", ".exe");
}

// The shell of the system, running one command.
inline Command Shell(const std::string& line) {
  return Command{POSIX_OR_WIN32("sh", "cmd"), {POSIX_OR_WIN32("-c", "/c"), line}, {}, {}};
}

// Starts this test program as the child, which reports into `report_` what
// it got (see child_role.h).
class RunCommandTest : public PlatformTest {
 protected:
  Command Child(const std::string& role, std::vector<std::string> arguments = {}) {
    return ChildCommand(SelfPath(), role, Native(report_), std::move(arguments));
  }
  std::string Report() { return ReadFile(report_); }
  // Waits for the report of a child that was not waited for, until it can
  // be opened: on Windows the child's handle of the file it renamed into
  // place can still be closing a moment after the name is there.
  bool ReportAppears() {
    return WaitUntil([&] {
      return Exists(report_) && std::ifstream(FsPath(report_), std::ios::binary).is_open();
    });
  }
  // What the child sees as its arguments: the program as given, then the
  // test program's own first one, then `arguments`.
  static std::vector<std::string> Seen(const std::string& program,
                                       const std::vector<std::string>& arguments) {
    std::vector<std::string> seen = {program, kChildFilter};
    seen.insert(seen.end(), arguments.begin(), arguments.end());
    return seen;
  }

  const std::string report_ = PathOf("report");
};

}  // namespace backup::testing
