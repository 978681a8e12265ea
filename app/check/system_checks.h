#pragma once

#include <string>
#include <utility>

#include "app/check/preflight.h"
#include "distribution/http_request.h"
#include "distribution/mail/email_delivery.h"
#include "distribution/storage/object_transfer.h"
#include "platform/platform.h"

namespace backup {

// Where the services are, and how long a check may wait for them: as long
// as the alerts may.
struct CheckEndpoints {
  SmtpEndpoint smtp;
  std::string telegramApi;
  HttpLimits webLimits;
  // The limits of the requests to the storage services.
  TransferLimits storageLimits;
};

// The checks as the program runs them, on the given platform.
class SystemChecks final : public PreflightChecks {
 public:
  SystemChecks(Platform& platform, CheckEndpoints endpoints)
      : platform_(platform), endpoints_(std::move(endpoints)) {}

  Findings SettingsFiles() override;
  Findings SqlServer(const SettingsStore& settings) override;
  Findings Mail(const SettingsStore& settings, bool sendTestMail) override;
  Findings Telegram(const SettingsStore& settings, bool sendTestMessage) override;
  Findings Azure(const SettingsStore& settings) override;
  Findings Folders(const SettingsStore& settings) override;
  Findings S3Storage(const SettingsStore& settings) override;

 private:
  Platform& platform_;
  CheckEndpoints endpoints_;
};

}  // namespace backup
