/*
 * Probes for numbered volumes from 1 up to the first number missing, so a gap hides later ones,
 * then appends zipPath unchecked.
 */
#include "distribution/archive_set.h"

#include "production/archive_volumes.h"

namespace backup {

std::vector<std::string> ArchiveSetFiles(Platform& platform, const std::string& zipPath) {
  std::vector<std::string> files;
  for (int number = 1; platform.FileExists(VolumePath(zipPath, number)); ++number) {
    files.push_back(VolumePath(zipPath, number));
  }
  files.push_back(zipPath);
  return files;
}

}  // namespace backup
