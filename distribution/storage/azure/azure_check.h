#pragma once

#include <functional>
#include <string_view>

#include "distribution/storage/http_date.h"
#include "distribution/storage/object_transfer.h"
#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The blob that the check writes and deletes: kAzureProbeStart, a random
// mark of kAzureProbeMarkLength and kAzureProbeEnd, a name of the program's
// own that no backup set uses and no other blob has. It is written only
// where no blob of that name is (If-None-Match: *), and only the check's
// own probe is deleted.
inline constexpr std::string_view kAzureProbeStart = "~backup-check-probe-";
inline constexpr std::string_view kAzureProbeEnd = ".tmp";
inline constexpr std::size_t kAzureProbeMarkLength = 12;

// The container's address that CheckAzure reaches ("Azure at <address>",
// without the SAS token); empty when the URL cannot be read.
std::string AzureCheckTarget(const SettingsStore& settings);

// Checks "AzureSasUrl" as the upload would use it, each request within
// `limits` and all of them within its stageSeconds from the check's start
// (a problem naming that time when it runs out): the URL's form, the SAS
// token's permissions (write) and its expiry at `now()` (a problem once
// expired, a warning within 14 days), then the container with a small
// probe: a probe blob written and deleted where the token allows deleting,
// else only an uncommitted block written, which no listing shows and Azure
// discards (a warning: the upload does not need delete, but such a probe
// shows less than a whole blob would). The probe's answer shows how far
// this computer's clock is off: its Date against `now()` read when the
// answer has come, as a slow request would otherwise count as skew. No
// finding shows the token. Never throws.
Findings CheckAzure(Platform& platform, const SettingsStore& settings, const TransferLimits& limits,
                    const std::function<SystemSeconds()>& now);

}  // namespace backup
