#pragma once

// The PowerShell stand-in. It accepts exactly
//   -NoProfile -ExecutionPolicy Bypass -Command <command>
// with the command
//   Compress-Archive -LiteralPath '<source>' -DestinationPath '<archive>' -Force
// and writes a ZIP of the one source file at the archive path. With the
// command "Get-Command Compress-Archive" it prints what Windows PowerShell
// prints when it has that command.

#include <string>
#include <string_view>

#include "tests/standins/invocation.h"

namespace backup::standins {

struct CompressArchiveCall {
  std::string source;
  std::string destination;

  bool operator==(const CompressArchiveCall&) const = default;
};

// PowerShell ends a single-quoted string at any of five quote characters:
// "'" and U+2018, U+2019, U+201A, U+201B. Inside, a quote character written
// twice stands for itself. PowerShell would also read two different quote
// characters as one quote, but the caller never writes that, so it is
// refused here as a sign of quoting gone wrong. Both strings open with "'".
// Throws UsageError for any other text, exact to the letter and the space.
CompressArchiveCall ParseCompressArchiveCommand(std::string_view command);

CompressArchiveCall ParsePowerShellArguments(const Arguments& arguments);

// Writes the archive, replacing one of the same name as -Force does, and
// fails as PowerShell does: a missing source throws WorkError (status 1);
// a source that cannot be read or an archive that cannot be written is
// printed, and the call still succeeds (status 0) with no archive left.
void CompressArchive(const CompressArchiveCall& call, OutputMode mode);

// The stand-in's parser for RunStandin; a folder as the source is a
// UsageError.
Work PowerShellWork(const Arguments& arguments);

}  // namespace backup::standins
