#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

// Every secret text of the settings, each once, longest first, none empty:
// the values of the secret keys of `keys` with what else of them is secret
// (SettingsKey::moreSecrets), and also those that a value holding a line
// feed carries. A file saved with LF line ends reads
// as one line, so the value of its first key holds the other lines,
// "Password=..." among them; those lines are read here as the settings
// reader reads lines, only to find the secrets in them.
std::vector<std::string> SecretValues(const SettingsStore& settings, const SettingsKeys& keys);

// The first key, in byte order, whose value holds a line feed; none when no
// value does.
std::optional<std::string> KeyWithLineFeed(const SettingsStore& settings);
// The same among the keys that `keys` knows: a value the program would use.
// Another key's value is never read, whatever it holds.
std::optional<std::string> KnownKeyWithLineFeed(const SettingsStore& settings,
                                                const SettingsKeys& keys);

// Why the value of `key`, holding a line feed, is not used: its file was
// saved with LF line ends, so the value holds the file's later lines.
std::string LineFeedCause(std::string_view key);

}  // namespace backup
