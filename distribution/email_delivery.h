#pragma once

#include <string>

#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// Where the mail is submitted.
struct SmtpEndpoint {
  std::string url;     // "smtps://smtp.gmail.com:465": TLS from the first byte
  std::string caFile;  // the CA bundle to trust; empty: the system's trust store
};

// Mails the day's archive, as the one attachment of a short plain-text
// message, from the account "GmailUser" (logging in with "GmailAppPass") to
// the addresses of "GmailTo", under the subject "Database Backup - " +
// archiveLabel. The archive is read while it is sent. Nothing is shown and
// every failure is ignored; a part of the message that cannot be made is
// left out (an archive that cannot be opened: the message goes without it).
void SendGmail(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
               const std::string& archiveLabel, const SmtpEndpoint& endpoint);

}  // namespace backup
