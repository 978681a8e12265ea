#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// The settings files: the main one, which must set "LocalBackupDir", and the
// optional one, read after it.
inline constexpr const char* kMainSettingsPath = "d:\\korvalendium\\settings.txt";
inline constexpr const char* kOptionalSettingsPath = "d:\\korvalendium\\settingsdb.txt";

// The first "=" of a settings line must stand at this character position or
// earlier (positions count from 1).
inline constexpr std::size_t kMaxSettingsKeyPosition = 32766;

// What one line of a settings file stores.
struct SettingsLine {
  std::string key;
  std::string value;
};

// The key and value that `line` stores: the first "=" divides key from
// value; both lose their leading and trailing spaces (spaces only). None for
// a line without "=" or with an empty key. A line whose first "=" stands
// past kMaxSettingsKeyPosition throws Failure, naming `source` and `number`.
std::optional<SettingsLine> ReadSettingsLine(std::string_view line, const std::string& source,
                                             std::size_t number);

// Stores every line that ReadSettingsLine reads in `store`; a later line
// wins. A line past the key limit throws Failure, and the lines after it are
// not read.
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
