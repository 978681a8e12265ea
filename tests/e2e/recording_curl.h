#pragma once

#include <string>

#include "tests/e2e/sandbox.h"

namespace backup::testing {

// POSIX only: a shell script stands in for curl on the program's PATH. It
// records its call the way the stand-ins do ("curl.<k>.args", and in
// "curl.<k>.env" its whole environment, NUL-separated), then runs the
// system's real curl with the same arguments and standard input, and
// leaves "curl.<k>.done" once that curl has ended. curl reads its input
// itself, so what the program writes into it is not recorded.
void InstallRecordingCurl(const Sandbox& box);

// Waits until the recorded curl call `call` (from 1) has ended, for at most
// `seconds`.
bool WaitForCurlToEnd(const Sandbox& box, int call, int seconds);

}  // namespace backup::testing
