#include "app/backup_run.h"
#include "app/system_stages.h"
#include "platform/posix_platform.h"

// The one place where the real platform is made.
int main() {
  backup::PosixPlatform platform(BACKUP_DRIVE_ROOT);
  backup::SystemStages stages(platform, {BACKUP_TELEGRAM_API});
  return backup::RunBackup(platform, stages);
}
