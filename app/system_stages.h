#pragma once

#include "app/backup_stages.h"
#include "platform/platform.h"

namespace backup {

// The stages as the program runs them, on the given platform.
class SystemStages final : public BackupStages {
 public:
  explicit SystemStages(Platform& platform) : platform_(platform) {}

  bool BackupDatabase(const SettingsStore& settings, const std::string& bakPath) override;
  bool MakeZipFile(const SettingsStore& settings, const std::string& sourcePath,
                   const std::string& archivePath) override;
  void CopyToNetwork(const SettingsStore& settings, const std::string& zipPath,
                     const std::string& archiveLabel) override;
  void SendGmail(const SettingsStore& settings, const std::string& zipPath,
                 const std::string& archiveLabel) override;
  void SendTelegram(const SettingsStore& settings, const std::string& zipPath) override;

 private:
  Platform& platform_;
};

}  // namespace backup
