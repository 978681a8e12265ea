#include "app/backup_names.h"

namespace backup {

BackupNames DeriveBackupNames(const SettingsStore& settings, const std::string& dayTag) {
  BackupNames names;
  const std::string& folder = settings.Item("LocalBackupDir");
  names.database = settings.Item("Database");
  names.bakPath = folder + "\\" + names.database + ".bak";
  names.dayTag = dayTag;
  names.zipPath = folder + "\\" + names.database + "_" + dayTag + ".zip";
  names.archiveLabel = names.database + "_" + dayTag;
  return names;
}

}  // namespace backup
