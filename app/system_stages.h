#pragma once

#include <string>
#include <utility>

#include "app/backup_stages.h"
#include "distribution/mail/email_delivery.h"
#include "distribution/storage/object_transfer.h"
#include "distribution/telegram/telegram_delivery.h"
#include "platform/platform.h"

namespace backup {

// Where the distribution stages deliver; fixed when the program is built.
struct ServiceAddresses {
  std::string telegramApi;  // "https://api.telegram.org"
  SmtpEndpoint smtp;
  TelegramPacing telegramPacing;
  // The S3 and Azure uploads' limits and how they cut a file.
  TransferLimits transferLimits;
  UploadSizes uploadSizes;
};

// The stages as the program runs them, on the given platform.
class SystemStages final : public BackupStages {
 public:
  SystemStages(Platform& platform, ServiceAddresses addresses)
      : platform_(platform), addresses_(std::move(addresses)) {}

  StageResult BackupDatabase(const SettingsStore& settings, const std::string& bakPath) override;
  StageResult MakeZipFile(const SettingsStore& settings, const std::string& sourcePath,
                          const std::string& archivePath) override;
  CopyOutcome CopyToNetwork(const SettingsStore& settings, const std::string& zipPath,
                            const std::string& archiveLabel) override;
  CopyOutcome SendGmail(const SettingsStore& settings, const std::string& zipPath,
                        const std::string& archiveLabel) override;
  void SendTelegram(const SettingsStore& settings, const std::string& zipPath) override;
  CopyOutcome UploadToS3(const SettingsStore& settings, const std::string& zipPath) override;
  CopyOutcome UploadToAzure(const SettingsStore& settings, const std::string& zipPath) override;

 private:
  Platform& platform_;
  ServiceAddresses addresses_;
};

}  // namespace backup
