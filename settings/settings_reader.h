#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// The first "=" of a settings line must stand at this character position or
// earlier (positions count from 1).
inline constexpr std::size_t kMaxSettingsKeyPosition = 32766;

// Stores every key=value line in `store`. The first "=" divides key from
// value; both lose their leading and trailing spaces (spaces only). Lines
// without "=" and lines with an empty key are skipped; a later line wins.
// A line whose first "=" stands past kMaxSettingsKeyPosition throws Failure,
// naming `source` and the line number.
void ReadSettingsLines(const std::vector<std::string>& lines, const std::string& source,
                       SettingsStore& store);

// Empties `store`, then reads the file at `path` into it. Returns false
// without reading when the file is not found, otherwise whether the file set
// "LocalBackupDir". A file that cannot be read throws Failure.
bool LoadSettings(Platform& platform, const std::string& path, SettingsStore& store);

// Reads the file at `path` into `store` on top of what is there; does nothing
// when the file is not found.
void MergeSettings(Platform& platform, const std::string& path, SettingsStore& store);

}  // namespace backup
