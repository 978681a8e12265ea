#include "distribution/share/network_copy.h"

#include <exception>
#include <vector>

#include "distribution/share/network_path.h"
#include "production/volume_set.h"

namespace backup {
namespace {

// Safe by its order alone: each file is copied whole under a name of its own
// and renamed over its target (CopyFile), the volumes first and the ".zip"
// last, and only then is what the new set does not have removed. Nothing of
// the share is deleted before the new set stands there, so a share that is
// the backup folder itself, by a path that no identity check can see through
// (a mount of the server's own folder), loses nothing: each file is replaced
// by itself.
void CopySet(Platform& platform, const std::string& zipPath, const std::string& target) {
  // Where the share is recognisably the backup folder, there is nothing to
  // copy.
  if (platform.SameFile(zipPath, target)) return;
  const std::vector<std::string> files = ArchiveSetFiles(platform, zipPath);
  const int volumes = static_cast<int>(files.size()) - 1;
  for (int number = 1; number <= volumes; ++number) {
    platform.CopyFile(VolumePath(zipPath, number), VolumePath(target, number));
  }
  platform.CopyFile(zipPath, target);
  // What a larger set of the same weekday left.
  RemoveVolumesFrom(platform, target, volumes + 1);
}

}  // namespace

CopyOutcome CopyToNetwork(Platform& platform, const SettingsStore& settings,
                          const std::string& zipPath, const std::string& archiveLabel) {
  try {
    CopySet(platform, zipPath,
            NetworkCopyPath(settings.Item("NetworkPath"), archiveLabel + ".zip"));
  } catch (const std::exception& failure) {
    // An unreachable share must not cost the other copies of the archive.
    return CopyOutcome::Failed(failure.what());
  }
  return {};
}

}  // namespace backup
