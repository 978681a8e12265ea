#pragma once

#include <string>

#include "app/run_reports.h"
#include "app/system_stages.h"
#include "distribution/http_request.h"

namespace backup {

// An alert mail is a few lines: a server that takes a minute is dead. The
// preflight's mail check waits no longer either.
inline constexpr SmtpLimits kAlertMailLimits{
    .connectSeconds = 10, .responseSeconds = 20, .lowSpeedSeconds = 20, .totalSeconds = 60};

// The reports as the program sends them, in this process with libcurl.
class SystemReports final : public RunReports {
 public:
  // The mail alert goes through addresses.smtp with `mailLimits`: an alert
  // has no attachment, so a dead server must cost seconds, not the limits
  // an archive needs.
  SystemReports(ServiceAddresses addresses, SmtpLimits mailLimits, HttpLimits webLimits);

  void SendTelegramAlert(const TelegramChat& chat, const std::string& text) noexcept override;
  void SendMailAlert(const MailAccount& account, const std::string& subject,
                     const std::string& text) noexcept override;
  void RequestHeartbeat(const std::string& url) noexcept override;

 private:
  ServiceAddresses addresses_;
  HttpLimits webLimits_;
};

}  // namespace backup
