#include "app/backup_run.h"

#include <exception>
#include <string>

#include "app/backup_names.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

namespace backup {
namespace {

constexpr int kSilentRun = 0;
constexpr int kFailureShown = 1;

int Fail(Platform& platform, const std::string& message) {
  platform.ShowCritical(message);
  return kFailureShown;
}

int RunStages(Platform& platform, BackupStages& stages) {
  SettingsStore settings;
  if (!LoadSettings(platform, kMainSettingsPath, settings)) {
    return Fail(platform, "settings.txt missing or incomplete.");
  }
  MergeSettings(platform, kOptionalSettingsPath, settings);

  const BackupNames names = DeriveBackupNames(settings, platform.DayTag());

  const std::string& folder = settings.Item("LocalBackupDir");
  if (!platform.DirectoryExists(folder)) platform.CreateDirectory(folder);

  if (!stages.BackupDatabase(settings, names.bakPath)) {
    return Fail(platform, "Database backup failed.");
  }
  platform.Sleep(2000);
  if (!stages.MakeZipFile(settings, names.bakPath, names.zipPath)) {
    return Fail(platform, "ZIP compression failed.");
  }

  if (IsFlagOn(settings, "networkcopy")) {
    stages.CopyToNetwork(settings, names.zipPath, names.archiveLabel);
  }
  if (IsFlagOn(settings, "gmailbackup")) {
    stages.SendGmail(settings, names.zipPath, names.archiveLabel);
  }
  if (IsFlagOn(settings, "telegrambackup")) {
    stages.SendTelegram(settings, names.zipPath);
  }
  return kSilentRun;
}

}  // namespace

int RunBackup(Platform& platform, BackupStages& stages) {
  // The general handler: whatever no stage handled ends the run with its text.
  try {
    return RunStages(platform, stages);
  } catch (const std::exception& failure) {
    return Fail(platform, std::string("Error: ") + failure.what());
  }
}

}  // namespace backup
