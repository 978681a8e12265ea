// Copies an archive set to a folder the way the network-copy stage does, and
// nothing else, so that a process measured around it shows the copy alone.
//
//   bench_copy <archive.zip> <target folder/>
//
// Both are absolute POSIX paths (the platform takes a path beginning with
// "/" as it is); the folder is given with its trailing "/", as NetworkPath
// is. The stage hides every failure, so the driver checks afterwards that
// every file of the set arrived with its length, and exits 1 when not.
#include <cstdio>
#include <string>
#include <vector>

#include "distribution/share/network_copy.h"
#include "platform/system_platform.h"
#include "production/volume_set.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_copy <archive.zip> <target folder/>\n");
    return 2;
  }
  const std::string zipPath = argv[1];
  const std::string folder = argv[2];
  const std::size_t nameStart = zipPath.rfind('/') + 1;
  const std::string label = zipPath.substr(nameStart, zipPath.size() - nameStart - 4);

  backup::SystemPlatform platform("/");
  backup::SettingsStore settings;
  settings.Store("NetworkPath", folder);
  backup::CopyToNetwork(platform, settings, zipPath, label);

  const std::vector<std::string> files = backup::ArchiveSetFiles(platform, zipPath);
  for (const std::string& file : files) {
    const std::string copy = folder + file.substr(nameStart);
    if (!platform.FileExists(copy) || platform.FileLength(copy) != platform.FileLength(file)) {
      std::fprintf(stderr, "bench_copy: %s did not arrive whole\n", copy.c_str());
      return 1;
    }
  }
  return 0;
}
