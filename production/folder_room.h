#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/check_finding.h"

namespace backup {

// What backup-check tells of a folder that the night writes its archives
// into: the backup folder, and the share the network copy goes to.

// The last archive the backup left: the newest of the folder's archives of
// the database, with the other volumes of its set.
struct LastArchive {
  std::string name;  // "Sales_Sun.zip"
  std::size_t files = 1;
  std::uint64_t bytes = 0;
};

// The newest "<Database>_<day>.zip" in `folder` (the day any text without
// "_" or "\", the weekday's short name in the locale the backup ran in:
// "Mon", "lun."; letters compared in either case, as Windows names are),
// with the volumes of its set; none when there is no such archive. A
// failure of the platform throws.
std::optional<LastArchive> FindLastArchive(Platform& platform, const std::string& folder,
                                           const std::string& database);

// Whether `folder` is a drive's top ("D:" or "D:\").
bool IsDriveTop(std::string_view folder);
// A drive's top as it is written to people: "D:\"; any other folder as it
// stands.
std::string DisplayFolder(const std::string& folder);

// A folder the platform says is there. A drive's top ("D:\") carries the
// hidden and system attributes on NTFS, which DirectoryExists leaves out:
// its drive is there when its free space can be asked.
bool FolderThere(Platform& platform, const std::string& folder);

// Bytes in the largest unit that leaves a whole part, one decimal:
// "512 bytes", "1.5 KiB", "40.0 MiB", "2.3 TiB".
std::string SizeText(std::uint64_t bytes);

// Whether a file can be written in `folder`, as a finding of `key`.
Finding WritableFinding(Platform& platform, std::string_view key, const std::string& folder);

// The free space of `folder` against the last archive, as a finding of
// `key`: a warning when the next archive of that size may not fit. A
// failure of the platform throws.
Finding RoomFinding(Platform& platform, std::string_view key, const std::string& folder,
                    const std::optional<LastArchive>& last);

}  // namespace backup
