#include "app/system_stages.h"

#include "production/archive_creation.h"
#include "production/database_dump.h"

namespace backup {

StageResult SystemStages::BackupDatabase(const SettingsStore& settings,
                                         const std::string& bakPath) {
  return backup::BackupDatabase(platform_, settings, bakPath);
}

StageResult SystemStages::MakeZipFile(const SettingsStore& settings, const std::string& sourcePath,
                                      const std::string& archivePath) {
  return backup::MakeZipFile(platform_, settings, sourcePath, archivePath);
}

std::optional<CopyOutcome> SystemStages::Send(const Destination& destination,
                                              const SettingsStore& settings, const NightSet& set) {
  return destination.send(platform_, addresses_, settings, set);
}

}  // namespace backup
