#include <string>
#include <vector>

#include "app/built_services.h"
#include "app/check/preflight.h"
#include "app/check/system_checks.h"
#include "app/system_reports.h"
#include "distribution/curl_global.h"

// The preflight program's one place where the real platform is made, with
// the services the backup itself was built to reach, each check bounded as
// the alerts are. The options are plain ASCII, so the narrow arguments
// serve on every system.
int main(int argc, char** argv) {
  const backup::CurlGlobal curl;
  backup::SystemPlatform platform = backup::BuiltPlatform();
  const backup::CheckEndpoints endpoints{
      backup::BuiltSmtpEndpoint(backup::kAlertMailLimits), backup::kBuiltTelegramApi,
      backup::HttpLimits{},
      backup::TransferLimits{}.WaitingAtMost(BACKUP_TRANSFER_WAIT_SECONDS).ForCheck()};
  backup::SystemChecks checks(platform, endpoints);
  return backup::RunPreflight(platform, checks, std::vector<std::string>(argv + 1, argv + argc),
                              BACKUP_VERSION);
}
