#pragma once

#include <string>

namespace backup {

// WinRAR names the volumes of a split ZIP "<name>.z01", "<name>.z02", ...
// and the last one "<name>.zip". Returns the path of volume `number` (from 1)
// of the set whose last volume is archivePath.
std::string VolumePath(const std::string& archivePath, int number);

}  // namespace backup
