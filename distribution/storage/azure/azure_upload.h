#pragma once

#include <functional>
#include <string>

#include "distribution/copy_outcome.h"
#include "distribution/storage/http_date.h"
#include "distribution/storage/object_transfer.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// Uploads every file of the night's set (the archive and its volumes) as a
// block blob into the container that "AzureSasUrl" names, with the rights
// its SAS token grants: one Put Blob up to sizes.singleRequestBytes, blocks
// and a block list above it, Content-MD5 on every request. The token's
// expiry is judged at `now`. Never throws: every failure is the outcome.
CopyOutcome UploadToAzure(Platform& platform, const SettingsStore& settings,
                          const std::string& zipPath, const TransferLimits& limits,
                          const UploadSizes& sizes, const std::function<SystemSeconds()>& now);

}  // namespace backup
