#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace backup {

// The files of the archive at zipPath, in volume order: the volumes
// "<name>.z01", "<name>.z02", ... that WinRAR left beside it when it split
// the archive, then zipPath itself, which WinRAR writes as the last volume.
// An archive that was not split is just {zipPath}.
std::vector<std::string> ArchiveSetFiles(Platform& platform, const std::string& zipPath);

}  // namespace backup
