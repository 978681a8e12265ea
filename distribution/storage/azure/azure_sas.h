#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/storage/azure/azure_sas_url.h"
#include "platform/text/percent_encoding.h"

namespace backup {

// The address of blob `name` in the container with the token, and with
// `operation` ("comp=block&blockid=...") after it when given: the request
// URL, a secret.
std::string BlobUrl(const AzureContainer& container, std::string_view name,
                    std::string_view operation = {});

// A time as the texts show it: "2026-12-31 23:59 UTC".
std::string UtcText(std::chrono::sys_seconds time);

// What the token's expiry means at `now`.
struct SasExpiry {
  bool expired = false;
  // For an expired token, or one that expires within 14 days, what the
  // administrator must do; empty otherwise and when the expiry is unknown.
  std::string text;
};
SasExpiry JudgeSasExpiry(const AzureContainer& container, std::chrono::sys_seconds now);

}  // namespace backup
