#pragma once

#include <string>

#include "tests/e2e/sandbox.h"

namespace backup::testing {

// POSIX only: a shell script stands in for curl on the program's PATH. It
// records its call the way the stand-ins do ("curl.<k>.args", and in
// "curl.<k>.env" its whole environment, NUL-separated), then runs the
// system's real curl with the same arguments and standard input. curl
// reads its input itself, so what the program writes into it is not
// recorded. The script runs as "curl" until that curl has ended:
// Sandbox::WaitForProgramToEnd("curl") waits for both.
void InstallRecordingCurl(const Sandbox& box);

}  // namespace backup::testing
