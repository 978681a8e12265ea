#include "app/backup_run.h"
#include "app/built_services.h"
#include "app/system_reports.h"
#include "app/system_stages.h"
#include "distribution/curl_global.h"

namespace {

// The shipped pacing of the upload; test builds send a set of volumes in
// seconds, and a refused request again after a second or so.
backup::TelegramPacing BuiltTelegramPacing() {
  backup::TelegramPacing pacing;
#ifdef BACKUP_TELEGRAM_RATE
  pacing.rate = BACKUP_TELEGRAM_RATE;
#endif
  return pacing.WaitingAtMost(BACKUP_TELEGRAM_RETRY_DELAY_SECONDS);
}

// The shipped sizes of the S3 and Azure uploads' requests; test builds cut
// a file of a few MiB into parts.
backup::UploadSizes BuiltUploadSizes() {
  backup::UploadSizes sizes;
  if (BACKUP_UPLOAD_SINGLE_REQUEST_BYTES > 0) {
    sizes.singleRequestBytes = BACKUP_UPLOAD_SINGLE_REQUEST_BYTES;
  }
  if (BACKUP_UPLOAD_PART_BYTES > 0) sizes.partBytes = BACKUP_UPLOAD_PART_BYTES;
  return sizes;
}

}  // namespace

// The one place where the real platform is made.
int main() {
  const backup::CurlGlobal curl;
  backup::SystemPlatform platform = backup::BuiltPlatform();
  const backup::SmtpEndpoint smtp = backup::BuiltSmtpEndpoint(backup::SmtpLimits{});
  const backup::ServiceAddresses addresses{
      backup::kBuiltTelegramApi, smtp, BuiltTelegramPacing(),
      backup::TransferLimits{}.WaitingAtMost(BACKUP_TRANSFER_WAIT_SECONDS), BuiltUploadSizes()};
  backup::SystemStages stages(platform, addresses);
  backup::SystemReports reports(addresses,
                                backup::kAlertMailLimits.WaitingAtMost(BACKUP_SMTP_WAIT_SECONDS),
                                backup::HttpLimits{});
  return backup::RunBackup(platform, stages, reports);
}
