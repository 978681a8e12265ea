#include "app/check/system_checks.h"

#include "app/check/folder_check.h"
#include "distribution/destinations.h"
#include "production/database_check.h"
#include "settings/settings_check.h"

namespace backup {

Findings SystemChecks::SettingsFiles() {
  return CheckSettingsFiles(platform_, KnownSettingsKeys());
}

Findings SystemChecks::SqlServer(const SettingsStore& settings) {
  return CheckSqlServer(platform_, settings);
}

Findings SystemChecks::Folders(const SettingsStore& settings) {
  return CheckFolders(platform_, settings);
}

Findings SystemChecks::Check(const Destination& destination, const SettingsStore& settings,
                             bool sendTest) {
  return destination.check(platform_, endpoints_, settings, sendTest);
}

std::string SystemChecks::Reached(const Destination& destination, const SettingsStore& settings) {
  return destination.reached ? destination.reached(endpoints_, settings) : std::string();
}

}  // namespace backup
