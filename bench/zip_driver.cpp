// Compresses a backup into its archive the way the archive stage does with
// builtinzip=Y, and nothing else, so that a process measured around it shows
// the compression, the read-back and the renaming alone.
//
//   bench_zip [--password-stdin] <source.bak> <archive.zip>
//
// Both are absolute POSIX paths (the platform takes a path beginning with
// "/" as it is). With --password-stdin the archive is encrypted with the
// first line of standard input as its password, which so stays off the
// command line. Exits 1, with the stage's reason, when the stage fails.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/system_platform.h"
#include "production/archive_creation.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  const bool withPassword = argc == 4 && std::string(argv[1]) == "--password-stdin";
  if (argc != 3 && !withPassword) {
    std::fprintf(stderr, "usage: bench_zip [--password-stdin] <source.bak> <archive.zip>\n");
    return 2;
  }
  backup::SystemPlatform platform("/");
  backup::SettingsStore settings;
  settings.Store("builtinzip", "Y");
  if (withPassword) {
    std::string password;
    std::getline(std::cin, password);
    settings.Store("password", "Y");
    settings.Store("zippassword", password);
  }
  const backup::StageResult result =
      backup::MakeZipFile(platform, settings, argv[argc - 2], argv[argc - 1]);
  if (!result.succeeded) {
    std::fprintf(stderr, "bench_zip: %s\n", result.reason.c_str());
    return 1;
  }
  return 0;
}
