#include "distribution/storage/azure/azure_settings.h"

#include <exception>

#include "distribution/storage/azure/azure_sas_url.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/text/percent_encoding.h"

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

}  // namespace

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

Findings JudgeAzureSettings(const SettingsStore& settings) {
  const std::string& url = settings.Item("AzureSasUrl");
  if (url.empty()) return {};
  try {
    if (ReadAzureSasUrl(url).plainHttp) {
      return {Warning("AzureSasUrl",
                      "is http://, so the archives and the SAS token travel unencrypted: anyone "
                      "on the way can read them and write to the container with the token until "
                      "it expires; use https:// unless the service is on the local network")};
    }
  } catch (const std::exception& failure) {
    std::string why = failure.what();
    if (why.starts_with("AzureSasUrl ")) why.erase(0, 12);
    return {Problem("AzureSasUrl", "the Azure upload would fail: it " + why)};
  }
  return {};
}

}  // namespace backup
