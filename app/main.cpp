#include "app/backup_run.h"
#include "app/system_stages.h"
#include "distribution/curl_global.h"
#include "platform/posix_platform.h"

// The one place where the real platform is made.
int main() {
  const backup::CurlGlobal curl;
  backup::PosixPlatform platform(BACKUP_DRIVE_ROOT);
  backup::SystemStages stages(platform, {BACKUP_TELEGRAM_API, {BACKUP_SMTP_URL, BACKUP_SMTP_CA}});
  return backup::RunBackup(platform, stages);
}
