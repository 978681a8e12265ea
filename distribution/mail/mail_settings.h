#pragma once

#include "settings/settings_keys.h"

namespace backup {

// The alert mail of a failed run uses the same account.
inline constexpr SettingsKey kMailKeys[] = {
    {"GmailUser"}, {"GmailTo"}, {"GmailAppPass", KeyKind::kSecret}};
inline constexpr NeededKey kMailNeeds[] = {
    {"GmailUser", "the Gmail address that sends"},
    {"GmailAppPass", "the app password of that Gmail account"},
    {"GmailTo", "the address that receives"}};
inline constexpr SwitchedPart kMailPart{"gmailbackup", "the mail", kMailKeys, kMailNeeds};

}  // namespace backup
