#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.h"

namespace backup {

// The keys whose values no text of the program may carry: passwords, the
// bot token, the heartbeat address (whose path is the check's secret), the
// S3 secret key and the Azure container's address (whose SAS token grants
// the writes).
// A key holding a secret that is added later belongs here.
inline constexpr std::string_view kSecretKeys[] = {"Password",   "zippassword",  "GmailAppPass",
                                                   "TgBotToken", "HeartbeatUrl", "S3SecretKey",
                                                   "AzureSasUrl"};

// Every secret text of the settings, each once, longest first, none empty:
// the values of kSecretKeys, and also those that a value holding a line feed
// carries. A file saved with LF line ends reads as one line, so the value of
// its first key holds the other lines, "Password=..." among them; those
// lines are read here as the settings reader reads lines, only to find the
// secrets in them.
std::vector<std::string> SecretValues(const SettingsStore& settings);

// The first key, in byte order, whose value holds a line feed; none when no
// value does.
std::optional<std::string> KeyWithLineFeed(const SettingsStore& settings);

}  // namespace backup
