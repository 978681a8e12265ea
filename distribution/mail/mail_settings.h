#pragma once

#include "settings/alert_recipients.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

// The alert mail of a failed run uses the same account.
inline constexpr SettingsKey kMailKeys[] = {
    {"GmailUser"}, {"GmailTo"}, {"GmailAppPass", KeyKind::kSecret}};
inline constexpr NeededKey kMailNeeds[] = {
    {"GmailUser", "the Gmail address that sends"},
    {"GmailAppPass", "the app password of that Gmail account"},
    {"GmailTo", "the address that receives"}};
inline constexpr SwitchedPart kMailPart{"gmailbackup", "the mail", kMailKeys, kMailNeeds};

// Whether backup-check looks at the account: it mails the archive, or the
// alert of a failed run goes by mail, which it does whenever the account's
// keys are all set, whatever gmailbackup says.
inline bool MailIsUsed(const SettingsStore& settings) {
  return IsFlagOn(settings, "gmailbackup") ||
         (IsFlagOn(settings, "alertonfailure") && AlertMailAccount(settings));
}

}  // namespace backup
