#include "tests/e2e/recording_curl.h"

#include <filesystem>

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
      "'" BACKUP_CURL_PROGRAM "' \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
}

}  // namespace backup::testing
