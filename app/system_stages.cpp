#include "app/system_stages.h"

#include "distribution/share/network_copy.h"
#include "distribution/storage/azure/azure_upload.h"
#include "distribution/storage/s3/s3_upload.h"
#include "distribution/telegram/telegram_delivery.h"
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

CopyOutcome SystemStages::CopyToNetwork(const SettingsStore& settings, const std::string& zipPath,
                                        const std::string& archiveLabel) {
  return backup::CopyToNetwork(platform_, settings, zipPath, archiveLabel);
}

CopyOutcome SystemStages::SendGmail(const SettingsStore& settings, const std::string& zipPath,
                                    const std::string& archiveLabel) {
  return backup::SendGmail(platform_, settings, zipPath, archiveLabel, addresses_.smtp);
}

void SystemStages::SendTelegram(const SettingsStore& settings, const std::string& zipPath) {
  backup::SendTelegram(platform_, settings, zipPath, addresses_.telegramApi,
                       addresses_.telegramPacing);
}

CopyOutcome SystemStages::UploadToS3(const SettingsStore& settings, const std::string& zipPath) {
  return backup::UploadToS3(platform_, settings, zipPath, addresses_.transferLimits,
                            addresses_.uploadSizes, SystemNow);
}

CopyOutcome SystemStages::UploadToAzure(const SettingsStore& settings, const std::string& zipPath) {
  return backup::UploadToAzure(platform_, settings, zipPath, addresses_.transferLimits,
                               addresses_.uploadSizes, SystemNow);
}

}  // namespace backup
