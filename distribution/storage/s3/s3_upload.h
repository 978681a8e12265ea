#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "distribution/copy_outcome.h"
#include "distribution/storage/http_date.h"
#include "distribution/storage/object_transfer.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// Uploads every file of the night's set (the archive and its volumes) to the
// S3-compatible bucket of the settings ("S3Endpoint", "S3Region",
// "S3Bucket", "S3Prefix", "S3AccessKey", "S3SecretKey", "S3PathStyle",
// "S3LockDays") as "<S3Prefix><file name>", each file streamed from disk and
// signed with AWS Signature Version 4: one PUT up to sizes.singleRequestBytes,
// a multipart upload above it, which is aborted when it fails. An Object
// Lock's days count from `now`. Never throws: every failure is the outcome.
CopyOutcome UploadToS3(Platform& platform, const SettingsStore& settings,
                       const std::string& zipPath, const TransferLimits& limits,
                       const UploadSizes& sizes, const std::function<SystemSeconds()>& now);

// The size of the parts of a file of `length` bytes: sizes.partBytes, grown
// to a whole number of MiB where the file would need more than S3's 10,000
// parts, and at most S3's largest part, 5 GiB.
std::uint64_t S3PartBytes(std::uint64_t length, const UploadSizes& sizes);

}  // namespace backup
