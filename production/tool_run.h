#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace backup {

// How the dump or the archive stage ended: whether it succeeded, and for the
// run to show beside its message, why not and the end of what its last tool
// printed (empty when no tool ran).
struct StageResult {
  bool succeeded = false;
  // What the stage knows of why it failed, in lines for an administrator:
  // "sqlcmd ended with exit status 1", "D:\Backup\Sales.bak is empty after
  // the dump", a failure's text. Empty after success.
  std::string reason;
  std::string toolOutput;
};

// "sqlcmd ended with exit status 1". A Windows status of an ended process
// that is an NTSTATUS code (a crash, 0xC0000005) is also given in the
// hexadecimal form it is known by.
std::string ExitStatusText(const std::string& tool, int status);

// What is wrong after `tool` ended with `status`, having to leave a file at
// `path` that is not empty: the exit status when not 0, else the file
// missing or empty ("D:\Backup\Sales.bak is empty after sqlcmd ended");
// nothing when all is as it should be.
std::optional<std::string> ToolRunFault(Platform& platform, const std::string& tool, int status,
                                        const std::string& path);

// A stage's tool, run and waited for, keeping the end of what it printed for
// the stage's result. The output starts empty, so a stage that fails before
// its tool runs passes on no tool output.
class ToolRun {
 public:
  explicit ToolRun(Platform& platform) : platform_(platform) {}

  // The tool's exit status.
  int Run(const Command& command) {
    CommandResult result = platform_.RunCommand(command, true);
    output_ = std::move(result.output);
    return result.status;
  }

  // The stage's result after success, with the output of the last tool run.
  StageResult Succeeded() { return {true, "", std::move(output_)}; }
  // The stage's result after a failure, with why and the output of the last
  // tool run.
  StageResult Failed(std::string reason) { return {false, std::move(reason), std::move(output_)}; }

 private:
  Platform& platform_;
  std::string output_;
};

}  // namespace backup
