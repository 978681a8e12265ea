#pragma once

#include <string>

#include "settings/settings_store.h"

namespace backup {

// The names of one run's files, derived once after the settings are read.
// Every join is plain concatenation: nothing is added, removed or re-cased.
struct BackupNames {
  std::string database;      // "Sales"
  std::string bakPath;       // "D:\Backup\Sales.bak"
  std::string dayTag;        // "Mon"
  std::string zipPath;       // "D:\Backup\Sales_Mon.zip"
  std::string archiveLabel;  // "Sales_Mon"

  bool operator==(const BackupNames&) const = default;
};

BackupNames DeriveBackupNames(const SettingsStore& settings, const std::string& dayTag);

}  // namespace backup
