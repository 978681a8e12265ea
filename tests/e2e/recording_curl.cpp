#include "tests/e2e/recording_curl.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace backup::testing {
namespace fs = std::filesystem;

void InstallRecordingCurl(const Sandbox& box) {
  const fs::path script = box.root() / "tools" / "curl";
  fs::remove(script);
  // noclobber makes the numbered record exclusive, as the stand-ins' is.
  box.WriteFile(
      script,
      "#!/bin/sh\n"
      "set -C\n"
      "k=1\n"
      "until printf '%s\\0' \"$@\" 2>/dev/null > \"$STANDIN_RECORD_DIR/curl.$k.args\"; do\n"
      "  k=$((k + 1))\n"
      "done\n"
      "env -0 > \"$STANDIN_RECORD_DIR/curl.$k.env\"\n"
      "'" BACKUP_CURL_PROGRAM
      "' \"$@\"\n"
      "status=$?\n"
      ": > \"$STANDIN_RECORD_DIR/curl.$k.done\"\n"
      "exit $status\n");
  fs::permissions(script, fs::perms::owner_all);
}

bool WaitForCurlToEnd(const Sandbox& box, int call, int seconds) {
  const fs::path done = box.root() / "records" / ("curl." + std::to_string(call) + ".done");
  for (int tenth = 0; tenth < seconds * 10 && !fs::exists(done); ++tenth) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fs::exists(done);
}

}  // namespace backup::testing
