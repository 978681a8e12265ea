// Stand-in definitions of the checks that are built beside the frame: each
// finds nothing until its own definition takes this one's place.
#include "distribution/mail_check.h"
#include "distribution/telegram_check.h"
#include "production/database_check.h"

namespace backup {

Findings CheckSqlServer(Platform&, const SettingsStore&) { return {}; }

Findings CheckMail(const SettingsStore&, const SmtpEndpoint&, bool) { return {}; }

Findings CheckTelegram(const SettingsStore&, const std::string&, const HttpLimits&, bool) {
  return {};
}

}  // namespace backup
