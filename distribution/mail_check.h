#pragma once

#include "distribution/email_delivery.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The mail account of the settings at `endpoint`; with `sendTestMail` a test mail too.
Findings CheckMail(const SettingsStore& settings, const SmtpEndpoint& endpoint, bool sendTestMail);

}  // namespace backup
