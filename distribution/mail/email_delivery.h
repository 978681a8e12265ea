#pragma once

#include <string>

#include "distribution/copy_outcome.h"
#include "distribution/mail/smtp_endpoint.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// Mails the day's archive, as the one attachment of a short plain-text
// message, from the account "GmailUser" (logging in with "GmailAppPass") to
// the addresses of "GmailTo", under the subject "Database Backup - " +
// archiveLabel. The archive is read while it is sent. Nothing is shown and
// every failure is ignored; a part of the message that cannot be made is
// left out (an archive that cannot be opened: the message goes without it).
// The outcome is a failure when any step failed, naming each such step
// with libcurl's text and the server's last reply.
CopyOutcome SendGmail(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
                      const std::string& archiveLabel, const SmtpEndpoint& endpoint);

}  // namespace backup
