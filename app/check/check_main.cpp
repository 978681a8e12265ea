#include <string>
#include <vector>

#include "app/check/preflight.h"
#include "app/check/system_checks.h"
#include "app/system_reports.h"
#include "distribution/curl_global.h"
#include "platform/system_platform.h"

// The preflight program's one place where the real platform is made, with
// the services the backup itself was built to reach, each check bounded as
// the alerts are. The options are plain ASCII, so the narrow arguments
// serve on every system.
int main(int argc, char** argv) {
  const backup::CurlGlobal curl;
#ifdef _WIN32
  backup::SystemPlatform platform;
#else
  backup::SystemPlatform platform(BACKUP_DRIVE_ROOT);
#endif
  const backup::CheckEndpoints endpoints{
      {BACKUP_SMTP_URL, BACKUP_SMTP_CA,
       backup::kAlertMailLimits.WaitingAtMost(BACKUP_SMTP_WAIT_SECONDS)},
      BACKUP_TELEGRAM_API,
      backup::HttpLimits{},
      backup::TransferLimits{}};
  backup::SystemChecks checks(platform, endpoints);
  return backup::RunPreflight(platform, checks, std::vector<std::string>(argv + 1, argv + argc),
                              BACKUP_VERSION);
}
