#include "app/system_stages.h"

#include "production/archive_creation.h"
#include "production/database_dump.h"

namespace backup {

bool SystemStages::BackupDatabase(const SettingsStore& settings, const std::string& bakPath) {
  return backup::BackupDatabase(platform_, settings, bakPath);
}

bool SystemStages::MakeZipFile(const SettingsStore& settings, const std::string& sourcePath,
                               const std::string& archivePath) {
  return backup::MakeZipFile(platform_, settings, sourcePath, archivePath);
}

// The distribution stages are not built yet: the network copy, the e-mail and
// the Telegram upload do nothing, which is how their failures end anyway.
void SystemStages::CopyToNetwork(const SettingsStore&, const std::string&, const std::string&) {}

void SystemStages::SendGmail(const SettingsStore&, const std::string&, const std::string&) {}

void SystemStages::SendTelegram(const SettingsStore&, const std::string&) {}

}  // namespace backup
