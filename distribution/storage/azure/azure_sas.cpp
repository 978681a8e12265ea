#include "distribution/storage/azure/azure_sas.h"

#include "distribution/storage/http_date.h"

namespace backup {
namespace {

using std::chrono::sys_seconds;

// How long before its expiry a token is worth a warning: two weeks leave
// an administrator who reads the alerts a weekend and more to act.
constexpr std::chrono::days kExpiryWarning{14};

}  // namespace

std::string BlobUrl(const AzureContainer& container, std::string_view name,
                    std::string_view operation) {
  std::string url = container.address + "/" + PercentEncoded(name) + "?";
  if (!operation.empty()) url += std::string(operation) + "&";
  return url + container.sas;
}

std::string UtcText(sys_seconds time) {
  std::string text = IsoUtcText(time);  // "2027-01-02T10:00:05Z"
  text[10] = ' ';
  return text.substr(0, 16) + " UTC";
}

SasExpiry JudgeSasExpiry(const AzureContainer& container, sys_seconds now) {
  if (!container.expiry) return {};
  const sys_seconds expiry = *container.expiry;
  if (expiry <= now) {
    return {true, "the SAS token of AzureSasUrl expired on " + UtcText(expiry) +
                      ": generate a new one for the container (with write permission, "
                      "sp=w) and write its URL to AzureSasUrl"};
  }
  if (expiry - now <= kExpiryWarning) {
    return {false, "the SAS token of AzureSasUrl expires on " + UtcText(expiry) +
                       ": generate a new one before then and write its URL to AzureSasUrl"};
  }
  return {};
}

}  // namespace backup
