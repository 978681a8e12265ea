#pragma once

#include "distribution/mail/email_delivery.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// Checks the mail account of the settings ("GmailUser", "GmailAppPass",
// "GmailTo") against the mail server of `endpoint`, within its limits: the
// keys are set and hold addresses, TLS reaches the server with its
// certificate checked, and the server accepts the login. Nothing is sent
// unless `sendTestMail`; then a short test mail goes to the recipients, as
// an alert would. Never throws: a failure is a problem finding with its text.
Findings CheckMail(const SettingsStore& settings, const SmtpEndpoint& endpoint, bool sendTestMail);

}  // namespace backup
