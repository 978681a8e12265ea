#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/check_finding.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

// Adds the signature of the SAS token in `url`, which alone grants what the
// whole URL does, in every spelling a text may carry it in: as written,
// with its "%XX" escapes read, and encoded again (by a service that echoes
// the request) with upper- or lower-case escapes.
void AddSasSignature(std::string_view url, std::vector<std::string>& secrets);

// With azureupload on: a URL that the upload could not use, or that sends
// the token in the clear; read as the upload reads it, no finding showing
// it.
Findings JudgeAzureSettings(const SettingsStore& settings);

// The container's address with its SAS token, which grants the writes.
inline constexpr SettingsKey kAzureKeys[] = {{"AzureSasUrl", KeyKind::kSecret, AddSasSignature}};
inline constexpr NeededKey kAzureNeeds[] = {
    {"AzureSasUrl",
     "the container's URL with its SAS token (https://<account>.blob.core."
     "windows.net/<container>?sv=...&sig=...)"}};
inline constexpr SwitchedPart kAzurePart{"azureupload", "the Azure upload", kAzureKeys, kAzureNeeds,
                                         JudgeAzureSettings};

}  // namespace backup
