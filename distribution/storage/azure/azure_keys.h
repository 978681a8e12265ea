#pragma once

#include "settings/settings_keys.h"

namespace backup {

// The container's address with its SAS token, which grants the writes.
inline constexpr SettingsKey kAzureKeys[] = {{"AzureSasUrl", KeyKind::kSecret}};
inline constexpr NeededKey kAzureNeeds[] = {
    {"AzureSasUrl",
     "the container's URL with its SAS token (https://<account>.blob.core."
     "windows.net/<container>?sv=...&sig=...)"}};
inline constexpr SwitchedPart kAzurePart{"azureupload", "the Azure upload", kAzureKeys,
                                         kAzureNeeds};

}  // namespace backup
