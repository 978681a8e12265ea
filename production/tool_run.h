#pragma once

#include <exception>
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
  // What the stage's last tool printed; empty when it failed before any
  // tool ran.
  std::string toolOutput;

  static StageResult Succeeded(std::string toolOutput) { return {true, "", std::move(toolOutput)}; }
  static StageResult Failed(std::string reason, std::string toolOutput = "") {
    return {false, std::move(reason), std::move(toolOutput)};
  }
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

// The steps of a stage that follow its tool's run, which printed `output`:
// their result, or a failure of theirs as the stage's, with that output.
template <typename Steps>
StageResult AfterToolRun(const std::string& output, Steps&& steps) {
  try {
    return steps();
  } catch (const std::exception& failure) {
    return StageResult::Failed(failure.what(), output);
  }
}

}  // namespace backup
