#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

// The SAS permission the upload needs: write (w), which Put Blob, Put Block
// and Put Block List take, over a blob of the name or none. Create (c)
// alone could not replace last week's archive of the weekday.
inline constexpr char kSasUploadPermission = 'w';

// The value of "sig=" in the query of `url` (after its first "?", up to a
// "#"), as written; empty when there is none. The signature alone grants
// what the whole URL does.
std::string_view SasSignature(std::string_view url);

}  // namespace backup
