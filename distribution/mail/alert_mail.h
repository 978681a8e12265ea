#pragma once

#include <string>

#include "distribution/mail/smtp_endpoint.h"
#include "settings/alert_recipients.h"

namespace backup {

// Mails `text` (UTF-8, lines ended by "\n") under `subject`, without
// attachment, from the account's user (logging in with its password) to its
// addresses. Any failure is a Failure and nothing is sent.
void SendAlertMail(const MailAccount& account, const std::string& subject, const std::string& text,
                   const SmtpEndpoint& endpoint);

}  // namespace backup
