#pragma once

#include <functional>

#include "distribution/storage/http_date.h"
#include "distribution/storage/object_transfer.h"
#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The name, under S3Prefix, of the probe object that CheckS3 writes and
// removes: kS3ProbeStart, a random mark of kProbeMarkLength and
// kS3ProbeEnd, a name of the program's own that no night's set uses and no
// other object has. It is written only where no object of that name is
// (If-None-Match: *, which S3 honours), and only the check's own probe is
// removed.
inline constexpr char kS3ProbeStart[] = "backup-check-probe-";
inline constexpr char kS3ProbeEnd[] = ".txt";
inline constexpr std::size_t kProbeMarkLength = 12;

// The bucket's address that CheckS3 reaches ("S3 at <address>"); empty when
// the settings form none.
std::string S3CheckTarget(const SettingsStore& settings);

// Checks the S3 upload's settings against the service, each request within
// `limits` and all of them within its stageSeconds from the check's start
// (a problem naming that time when it runs out): this computer's clock
// against the Date of S3's answer (Signature Version 4 fails beyond 15
// minutes), the account and the bucket by writing a small probe object,
// its removal where the account may delete (a warning otherwise: the
// upload never deletes), and with S3LockDays whether the bucket has Object
// Lock. `now` is the computer's clock. Never throws: a failure is a
// problem finding with its text, which never holds a secret.
Findings CheckS3(Platform& platform, const SettingsStore& settings, const TransferLimits& limits,
                 const std::function<SystemSeconds()>& now);

}  // namespace backup
