#pragma once

// What this build was made to reach, as the backup and backup-check both
// make it: their sources are compiled with the definitions of
// backup_program_endpoints (app/CMakeLists.txt), and include this header
// alone of all the project's.

#include "distribution/mail/smtp_endpoint.h"
#include "platform/system_platform.h"

namespace backup {

// The services' addresses stay in the program as whole texts, where an
// administrator's `strings` (and the release checks) find them, even where
// the compiler builds a std::string of one from immediate bytes.
[[gnu::used]] inline constexpr char kBuiltSmtpUrl[] = BACKUP_SMTP_URL;
[[gnu::used]] inline constexpr char kBuiltTelegramApi[] = BACKUP_TELEGRAM_API;

// The real platform: on Linux the Windows drives under the build's drive
// root.
inline SystemPlatform BuiltPlatform() {
#ifdef _WIN32
  return SystemPlatform();
#else
  return SystemPlatform(BACKUP_DRIVE_ROOT);
#endif
}

// Where the build submits mail, within `limits` with each wait for a silent
// server cut to the build's (test builds wait seconds, not minutes).
inline SmtpEndpoint BuiltSmtpEndpoint(const SmtpLimits& limits) {
  return {kBuiltSmtpUrl, BACKUP_SMTP_CA, limits.WaitingAtMost(BACKUP_SMTP_WAIT_SECONDS)};
}

}  // namespace backup
