#include "production/set_replacement.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "production/volume_set.h"

namespace backup {
namespace {

// The files of last week's set of the day that are there: its .zip and every
// volume up to the first missing one, however many the new set has.
std::vector<std::string> LastWeeksSet(Platform& platform, const std::string& archivePath) {
  std::vector<std::string> paths;
  if (platform.FileExists(archivePath)) paths.push_back(archivePath);
  for (int number = 1; platform.FileExists(VolumePath(archivePath, number)); ++number) {
    paths.push_back(VolumePath(archivePath, number));
  }
  return paths;
}

// Puts last week's files back under their names, over any new file there.
// One that cannot be put back does not keep the others from it.
void PutBack(std::vector<std::unique_ptr<AsideFile>>& aside) {
  for (auto file = aside.rbegin(); file != aside.rend(); ++file) {
    try {
      (*file)->PutBack();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void ReplaceArchiveSet(Platform& platform, std::vector<std::unique_ptr<OutputFile>>& files,
                       const std::string& archivePath) {
  std::vector<std::unique_ptr<AsideFile>> aside;
  try {
    for (const std::string& path : LastWeeksSet(platform, archivePath)) {
      aside.push_back(platform.MoveAside(path));
    }
  } catch (const std::exception&) {
    PutBack(aside);
    throw;
  }
  const std::size_t count = files.size();
  const auto target = [&](std::size_t i) {
    return i + 1 < count ? VolumePath(archivePath, static_cast<int>(i + 1)) : archivePath;
  };
  std::size_t placed = 0;
  try {
    for (; placed < count; ++placed) files[placed]->RenameOver(target(placed));
  } catch (const std::exception&) {
    for (std::size_t i = 0; i < placed; ++i) {
      try {
        platform.DeleteFile(target(i));
      } catch (const std::exception&) {
        // Last week's file of that name, put back, replaces it; a volume
        // beyond last week's count stays, of a set whose .zip is gone.
      }
    }
    PutBack(aside);
    throw;
  }
  for (const std::unique_ptr<AsideFile>& file : aside) {
    try {
      file->Remove();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace backup
