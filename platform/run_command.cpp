// RunCommand's steps, the same on every system; starting and waiting for
// the child are each system's (posix/run_command.cpp, win32/run_command.cpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/child_process.h"
#include "platform/program_search.h"
#include "platform/system_error.h"
#include "platform/system_platform.h"
#include "platform/system_texts.h"

namespace backup {

namespace {

constexpr std::string_view kOperation = "RunCommand";

// Where a bare name was looked for, as a failure names it: whoever reads it
// sees at once whether the tool's folder is on the list.
std::string SearchedText(const std::string& searchPath) {
  return searchPath.empty() ? "searched an empty PATH" : "searched PATH (" + searchPath + ")";
}

}  // namespace

// A bare name is looked up on PATH (see FindProgramOnSearchPath: never in
// the current folder); any other name is a path, in the system's form
// (NativePath). A name not found fails naming every folder of PATH:
// "RunCommand sqlcmd: searched PATH (C:\Windows\system32;C:\Windows): The
// system cannot find the file specified. (2)".
//
// Input text is written whole before this returns, also without `wait`, so
// a child that neither reads nor ends holds this up once the text is more
// than a pipe holds. A failed write is reported only after the wait, so a
// waited-for child has always ended when this returns or throws.
CommandResult SystemPlatform::RunCommand(const Command& command, bool wait) {
  RequireExpressibleCommand(command);
  std::string programPath;
  if (IsBareProgramName(command.program)) {
    const std::string searchPath = ProcessSearchPath();
    ProgramSearch found = FindProgramOnSearchPath(command.program, searchPath);
    if (found.path.empty()) {
      throw SystemFailure(kOperation, command.program, SearchedText(searchPath), found.error);
    }
    programPath = std::move(found.path);
  } else {
    programPath = NativePath(command.program);
  }
  const std::unique_ptr<ChildProcess> child = StartChild(command, programPath, wait);
  std::optional<Failure> writeFailure;
  if (command.standardInput) writeFailure = child->WriteInput(*command.standardInput);
  CommandResult result;
  if (wait) result = child->Wait();
  if (writeFailure) throw *writeFailure;
  return result;
}

}  // namespace backup
