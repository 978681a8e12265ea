#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/backup_stages.h"
#include "distribution/destination.h"
#include "platform/platform.h"

namespace backup {

// The stages as the program runs them, on the given platform.
class SystemStages final : public BackupStages {
 public:
  SystemStages(Platform& platform, ServiceAddresses addresses)
      : platform_(platform), addresses_(std::move(addresses)) {}

  StageResult BackupDatabase(const SettingsStore& settings, const std::string& bakPath) override;
  StageResult MakeZipFile(const SettingsStore& settings, const std::string& sourcePath,
                          const std::string& archivePath) override;
  std::optional<CopyOutcome> Send(const Destination& destination, const SettingsStore& settings,
                                  const NightSet& set) override;

 private:
  Platform& platform_;
  ServiceAddresses addresses_;
};

}  // namespace backup
