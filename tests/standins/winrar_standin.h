#pragma once

// The WinRAR stand-in. It accepts exactly, in this order,
//   a -afzip [-p<password>] [-v40m] -y <archive> <source>
// and writes a ZIP of the one source file: encrypted with the password,
// split into 40 MiB volumes with -v40m when it does not fit into one.

#include <optional>
#include <string>

#include "tests/standins/invocation.h"

namespace backup::standins {

struct WinRarCall {
  std::optional<std::string> password;
  bool volumes = false;  // -v40m
  std::string archive;   // ends in ".zip"; with volumes the last volume
  std::string source;

  bool operator==(const WinRarCall&) const = default;
};

// Throws UsageError for any other shape. A bare "-p" is refused, for WinRAR
// would ask for the password, and so is a missing "-y", for WinRAR could ask
// whether to overwrite.
WinRarCall ParseWinRarArguments(const Arguments& arguments);

// Writes the archive, replacing files of the same names. Throws WorkError
// when the source is missing or 4 GiB or more, or the archive cannot be
// written.
void AddToArchive(const WinRarCall& call, OutputMode mode);

// The stand-in's parser for RunStandin.
Work WinRarWork(const Arguments& arguments);

}  // namespace backup::standins
