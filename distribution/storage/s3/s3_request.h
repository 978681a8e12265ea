#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/storage/object_transfer.h"
#include "distribution/storage/s3/s3_address.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// The bucket of the settings and the account that signs the requests to it.
struct S3Account {
  S3Bucket bucket;
  std::string region;
  std::string accessKey;
  std::string secretKey;
};

// "S3Endpoint", "S3Bucket", "S3PathStyle", "S3Region", "S3AccessKey" and
// "S3SecretKey"; a Failure names the first of them that is empty.
S3Account S3AccountOf(const SettingsStore& settings);

// One request of the object `key` of the bucket ("" the bucket itself),
// `query` encoded as S3Address takes it, signed with Signature Version 4 and
// its body's digests sent with it: Content-MD5, which S3 checks the bytes it
// received against, and x-amz-content-sha256, which the signature covers.
// The body is the part of a file, read once here for its digests and again
// while it is sent, or the text in `body`.
TransferRequest S3Request(Platform& platform, const S3Account& account, std::string method,
                          std::string_view key, std::string_view query,
                          std::vector<std::string> headers, const std::optional<FileRange>& file,
                          std::string body = "");

}  // namespace backup
