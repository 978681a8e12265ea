#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/percent_encoding.h"

namespace backup {

// The container that "AzureSasUrl" names, as the requests need it: the URL
// that the Azure portal's "Generate SAS" gives, the container's address
// followed by "?" and the SAS token
// ("https://acct.blob.core.windows.net/backups?sv=...&sp=cw&se=...&sig=...").
struct AzureContainer {
  // Scheme, host and the container's path, without a trailing "/"
  // ("https://acct.blob.core.windows.net/backups"); it carries no secret.
  std::string address;
  // The SAS token as written, without its "?": the secret of every request.
  std::string sas;
  bool plainHttp = false;  // an http:// address: the SAS travels in the clear
  // The token's permissions (sp=, "racwdl"); none when the token names a
  // stored access policy instead.
  std::optional<std::string> permissions;
  // When the token stops working (se=); none when the stored access policy
  // holds it.
  std::optional<std::chrono::sys_seconds> expiry;
};

// Reads the container URL with its SAS token. Anything that would send the
// requests elsewhere than to a container with a token is a Failure saying
// what is wrong; its text never holds the URL or a part of the token but
// the expiry it could not read.
AzureContainer ReadAzureSasUrl(std::string_view url);

// Whether the token's permissions hold `letter` ("c" create, "w" write,
// "d" delete); unknown permissions (a stored access policy) count as held.
bool SasAllows(const AzureContainer& container, char letter);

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
