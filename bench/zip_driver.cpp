// Compresses a backup into its archive the way the archive stage does with
// builtinzip=Y, and nothing else, so that a process measured around it shows
// the compression, the read-back and the renaming alone.
//
//   bench_zip <source.bak> <archive.zip>
//
// Both are absolute POSIX paths (the platform takes a path beginning with
// "/" as it is). Exits 1, with the stage's reason, when the stage fails.
#include <cstdio>
#include <string>

#include "platform/system_platform.h"
#include "production/archive_creation.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_zip <source.bak> <archive.zip>\n");
    return 2;
  }
  backup::SystemPlatform platform("/");
  backup::SettingsStore settings;
  settings.Store("builtinzip", "Y");
  const backup::StageResult result = backup::MakeZipFile(platform, settings, argv[1], argv[2]);
  if (!result.succeeded) {
    std::fprintf(stderr, "bench_zip: %s\n", result.reason.c_str());
    return 1;
  }
  return 0;
}
