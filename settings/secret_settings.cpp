#include "settings/secret_settings.h"

#include <algorithm>
#include <exception>

#include "platform/text_lines.h"
#include "settings/settings_reader.h"

namespace backup {
namespace {

void AddSecretsOf(const SettingsStore& settings, const SettingsKeys& keys,
                  std::vector<std::string>& secrets) {
  for (const SettingsKey& key : keys.SecretKeys()) {
    const std::string& value = settings.Item(std::string(key.name));
    if (value.empty()) continue;
    secrets.push_back(value);
    if (key.moreSecrets) key.moreSecrets(value, secrets);
  }
  std::erase(secrets, std::string());
}

// The settings a value holding line feeds would have given in a file with
// CR LF line ends.
SettingsStore LinesInside(const std::string& value) {
  SettingsStore inside;
  try {
    ReadSettingsLines(SplitOutputLines(value), "", inside);
  } catch (const std::exception&) {
    // A line past the key limit: the lines before it were read, and the
    // secrets among them still count.
  }
  return inside;
}

}  // namespace

std::vector<std::string> SecretValues(const SettingsStore& settings, const SettingsKeys& keys) {
  std::vector<std::string> secrets;
  AddSecretsOf(settings, keys, secrets);
  for (const auto& [key, value] : settings.Entries()) {
    if (value.find('\n') != std::string::npos) {
      AddSecretsOf(LinesInside(value), keys, secrets);
    }
  }
  // Longest first, so that a secret that holds another is replaced whole.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  return secrets;
}

namespace {

template <typename Counts>
std::optional<std::string> FirstKeyWithLineFeed(const SettingsStore& settings, Counts counts) {
  std::optional<std::string> first;
  for (const auto& [key, value] : settings.Entries()) {
    if (value.find('\n') != std::string::npos && counts(key) && (!first || key < *first)) {
      first = key;
    }
  }
  return first;
}

}  // namespace

std::optional<std::string> KeyWithLineFeed(const SettingsStore& settings) {
  return FirstKeyWithLineFeed(settings, [](const std::string&) { return true; });
}

std::optional<std::string> KnownKeyWithLineFeed(const SettingsStore& settings,
                                                const SettingsKeys& keys) {
  return FirstKeyWithLineFeed(settings, [&](const std::string& key) { return keys.IsKnown(key); });
}

std::string LineFeedCause(std::string_view key) {
  return "the value of " + std::string(key) +
         " holds a line feed: settings.txt needs CR LF line ends";
}

}  // namespace backup
