#include "production/folder_room.h"

#include <cstdio>
#include <exception>
#include <iterator>

#include "platform/text/ascii.h"
#include "platform/text/windows_path.h"
#include "production/volume_set.h"

namespace backup {
namespace {

std::string DriveTop(std::string_view folder) { return std::string(folder.substr(0, 2)) + "\\"; }

bool IsArchiveOf(std::string_view name, const std::string& database) {
  const std::string prefix = AsciiLowerCase(database + "_");
  constexpr std::string_view kSuffix = ".zip";
  if (name.size() <= prefix.size() + kSuffix.size()) return false;
  const std::string lower = AsciiLowerCase(name);
  if (lower.compare(0, prefix.size(), prefix) != 0 ||
      lower.compare(lower.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  const std::string_view day =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  return day.find_first_of("_\\") == std::string_view::npos;
}

}  // namespace

std::optional<LastArchive> FindLastArchive(Platform& platform, const std::string& folder,
                                           const std::string& database) {
  std::optional<FolderFile> newest;
  for (FolderFile& file : platform.ListFiles(folder)) {
    if (!IsArchiveOf(file.name, database)) continue;
    if (!newest || file.lastWritten > newest->lastWritten) newest = std::move(file);
  }
  if (!newest) return std::nullopt;
  LastArchive last{newest->name, 0, 0};
  for (const std::string& path : ArchiveSetFiles(platform, folder + "\\" + newest->name)) {
    ++last.files;
    last.bytes += platform.FileLength(path);
  }
  return last;
}

bool IsDriveTop(std::string_view folder) {
  return StartsWithDrive(folder) &&
         (folder.size() == 2 || (folder.size() == 3 && folder[2] == '\\'));
}

std::string DisplayFolder(const std::string& folder) {
  return IsDriveTop(folder) ? DriveTop(folder) : folder;
}

bool FolderThere(Platform& platform, const std::string& folder) {
  if (IsDriveTop(folder)) {
    try {
      platform.FreeSpace(DriveTop(folder));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return platform.DirectoryExists(folder);
}

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  double value = static_cast<double>(bytes) / 1024;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

Finding WritableFinding(Platform& platform, std::string_view key, const std::string& folder) {
  try {
    platform.ProbeWritable(folder);
    return Ok(std::string(key), DisplayFolder(folder) + ": a file can be written there");
  } catch (const std::exception& failure) {
    return Problem(std::string(key),
                   DisplayFolder(folder) + " cannot be written in (" + failure.what() +
                       "): give the account the backup runs as the right to write there");
  }
}

Finding RoomFinding(Platform& platform, std::string_view key, const std::string& folder,
                    const std::optional<LastArchive>& last) {
  const std::uint64_t free = platform.FreeSpace(folder);
  const std::string place = DisplayFolder(folder) + ": " + SizeText(free) + " free";
  if (!last) {
    return Ok(std::string(key), place + ", no archive yet to compare with");
  }
  const std::string archive =
      "the last archive, " + last->name +
      (last->files > 1 ? " (" + std::to_string(last->files) + " volumes)" : std::string()) +
      ", takes " + SizeText(last->bytes);
  if (free < last->bytes) {
    return Warning(std::string(key),
                   place + ", less than " + archive + ": make room, or the next one may not fit");
  }
  return Ok(std::string(key), place + "; " + archive);
}

}  // namespace backup
