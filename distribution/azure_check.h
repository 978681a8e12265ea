#pragma once

#include <functional>
#include <string_view>

#include "distribution/http_date.h"
#include "distribution/object_transfer.h"
#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The blob that the check writes and deletes: a name of the program's own,
// which no backup set uses.
inline constexpr std::string_view kAzureProbeBlob = "~backup-check-probe.tmp";

// Checks "AzureSasUrl" as the upload would use it, each request within
// `limits`: the URL's form, the SAS token's permissions (create and write)
// and its expiry at `now()` (a problem once expired, a warning within 14
// days), then the container with a small probe: kAzureProbeBlob written and
// deleted where the token allows deleting, else only an uncommitted block
// written, which no listing shows and Azure discards. The probe's answer
// shows how far this computer's clock is off: its Date against `now()`
// read when the answer has come, as a slow request would otherwise count
// as skew. No finding shows the token. Never throws.
Findings CheckAzure(Platform& platform, const SettingsStore& settings, const TransferLimits& limits,
                    const std::function<SystemSeconds()>& now);

}  // namespace backup
