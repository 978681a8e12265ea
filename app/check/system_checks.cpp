#include "app/check/system_checks.h"

#include "app/check/folder_check.h"
#include "distribution/mail/mail_check.h"
#include "distribution/storage/azure/azure_check.h"
#include "distribution/storage/http_date.h"
#include "distribution/storage/s3/s3_check.h"
#include "distribution/telegram/telegram_check.h"
#include "production/database_check.h"
#include "settings/settings_check.h"

namespace backup {

Findings SystemChecks::SettingsFiles() { return CheckSettingsFiles(platform_); }

Findings SystemChecks::SqlServer(const SettingsStore& settings) {
  return CheckSqlServer(platform_, settings);
}

Findings SystemChecks::Mail(const SettingsStore& settings, bool sendTestMail) {
  return CheckMail(settings, endpoints_.smtp, sendTestMail);
}

Findings SystemChecks::Telegram(const SettingsStore& settings, bool sendTestMessage) {
  return CheckTelegram(settings, endpoints_.telegramApi, endpoints_.webLimits, sendTestMessage);
}

Findings SystemChecks::Azure(const SettingsStore& settings) {
  return CheckAzure(platform_, settings, endpoints_.storageLimits, SystemNow);
}

Findings SystemChecks::Folders(const SettingsStore& settings) {
  return CheckFolders(platform_, settings);
}

Findings SystemChecks::S3Storage(const SettingsStore& settings) {
  return CheckS3(platform_, settings, endpoints_.storageLimits, SystemNow);
}

}  // namespace backup
