#include "settings/secret_settings.h"

#include <algorithm>
#include <exception>

#include "platform/text/percent_encoding.h"
#include "platform/text_lines.h"
#include "settings/settings_reader.h"

namespace backup {
namespace {

// The signature of a SAS token, which alone grants what the whole URL
// does: the value of "sig=" in the query, as written and with its "%XX"
// escapes read.
void AddSasSignature(std::string_view url, std::vector<std::string>& secrets) {
  std::size_t at = url.find('?');
  while (at != std::string_view::npos) {
    ++at;
    if (url.substr(at).starts_with("sig=")) {
      const std::string_view value = url.substr(at + 4, url.find_first_of("&#", at) - at - 4);
      if (value.empty()) return;
      secrets.emplace_back(value);
      const std::string decoded = PercentDecoded(value);
      if (decoded != value) secrets.push_back(decoded);
      return;
    }
    at = url.find('&', at);
  }
}

void AddSecretsOf(const SettingsStore& settings, std::vector<std::string>& secrets) {
  for (const std::string_view key : kSecretKeys) {
    const std::string& value = settings.Item(std::string(key));
    if (!value.empty()) secrets.push_back(value);
  }
  AddSasSignature(settings.Item("AzureSasUrl"), secrets);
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

std::vector<std::string> SecretValues(const SettingsStore& settings) {
  std::vector<std::string> secrets;
  AddSecretsOf(settings, secrets);
  for (const auto& [key, value] : settings.Entries()) {
    if (value.find('\n') != std::string::npos) AddSecretsOf(LinesInside(value), secrets);
  }
  // Longest first, so that a secret that holds another is replaced whole.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  return secrets;
}

std::optional<std::string> KeyWithLineFeed(const SettingsStore& settings) {
  std::optional<std::string> first;
  for (const auto& [key, value] : settings.Entries()) {
    if (value.find('\n') != std::string::npos && (!first || key < *first)) first = key;
  }
  return first;
}

}  // namespace backup
