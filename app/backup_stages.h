#pragma once

#include <optional>
#include <string>

#include "distribution/copy_outcome.h"
#include "distribution/destination.h"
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
  // The distribution stage of one destination (Destinations()): it ignores
  // every failure inside and never throws; when it can tell whether its
  // copy arrived, it says so in its outcome.
  virtual std::optional<CopyOutcome> Send(const Destination& destination,
                                          const SettingsStore& settings, const NightSet& set) = 0;
};

}  // namespace backup
