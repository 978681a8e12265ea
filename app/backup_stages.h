#pragma once

#include <string>

#include "distribution/copy_outcome.h"
#include "production/tool_run.h"
#include "settings/settings_store.h"

namespace backup {

// The stages of a run, in the order the run calls them. Each reads what
// else it needs from the settings and never changes them.
class BackupStages {
 public:
  virtual ~BackupStages() = default;

  // Writes the database backup to bakPath. Every failure inside is a result
  // that did not succeed; the result carries what the tool printed last.
  virtual StageResult BackupDatabase(const SettingsStore& settings, const std::string& bakPath) = 0;
  // Compresses sourcePath into archivePath; failures as for BackupDatabase.
  virtual StageResult MakeZipFile(const SettingsStore& settings, const std::string& sourcePath,
                                  const std::string& archivePath) = 0;
  // The distribution stages ignore every failure inside them and never
  // throw; those that can tell whether their copy arrived say so in their
  // outcome.
  virtual CopyOutcome CopyToNetwork(const SettingsStore& settings, const std::string& zipPath,
                                    const std::string& archiveLabel) = 0;
  virtual CopyOutcome SendGmail(const SettingsStore& settings, const std::string& zipPath,
                                const std::string& archiveLabel) = 0;
  // The upload is started and not awaited: its end is not known.
  virtual void SendTelegram(const SettingsStore& settings, const std::string& zipPath) = 0;
  virtual CopyOutcome UploadToS3(const SettingsStore& settings, const std::string& zipPath) = 0;
  virtual CopyOutcome UploadToAzure(const SettingsStore& settings, const std::string& zipPath) = 0;
};

}  // namespace backup
