#include "settings/secret_settings.h"

#include <algorithm>
#include <exception>

#include "platform/text/percent_encoding.h"
#include "platform/text_lines.h"
#include "settings/azure_sas_url.h"
#include "settings/settings_reader.h"

namespace backup {
namespace {

// `text` with the hexadecimal digits of each "%XX" escape in one letter
// case.
std::string EscapesInCase(std::string_view text, bool upper) {
  std::string written(text);
  for (std::size_t i = 0; i + 2 < written.size(); ++i) {
    if (written[i] != '%' || HexDigitValue(written[i + 1]) < 0 || HexDigitValue(written[i + 2]) < 0)
      continue;
    for (std::size_t digit = i + 1; digit <= i + 2; ++digit) {
      written[digit] = upper ? AsciiUpper(written[digit]) : AsciiLower(written[digit]);
    }
    i += 2;
  }
  return written;
}

// The signature of a SAS token, which alone grants what the whole URL
// does: the value of "sig=" in the query in every spelling a text may
// carry it in: as written, with its "%XX" escapes read, and encoded again
// (by a service that echoes the request) with upper- or lower-case
// escapes.
void AddSasSignature(std::string_view url, std::vector<std::string>& secrets) {
  const std::string_view value = SasSignature(url);
  if (value.empty()) return;
  const std::string decoded = PercentDecoded(value);
  for (const std::string& spelling :
       {std::string(value), decoded, EscapesInCase(value, true), EscapesInCase(value, false),
        PercentEncoded(decoded), EscapesInCase(PercentEncoded(decoded), false)}) {
    secrets.push_back(spelling);
  }
}

void AddSecretsOf(const SettingsStore& settings, std::span<const std::string_view> secretKeys,
                  std::vector<std::string>& secrets) {
  for (const std::string_view key : secretKeys) {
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

std::vector<std::string> SecretValues(const SettingsStore& settings,
                                      std::span<const std::string_view> secretKeys) {
  std::vector<std::string> secrets;
  AddSecretsOf(settings, secretKeys, secrets);
  for (const auto& [key, value] : settings.Entries()) {
    if (value.find('\n') != std::string::npos) {
      AddSecretsOf(LinesInside(value), secretKeys, secrets);
    }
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
