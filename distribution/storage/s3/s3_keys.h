#pragma once

#include "settings/settings_keys.h"

namespace backup {

inline constexpr SettingsKey kS3Keys[] = {{"S3Endpoint"},
                                          {"S3Region"},
                                          {"S3Bucket"},
                                          {"S3Prefix"},
                                          {"S3AccessKey"},
                                          {"S3SecretKey", KeyKind::kSecret},
                                          {"S3PathStyle", KeyKind::kSwitch},
                                          {"S3LockDays"}};
inline constexpr NeededKey kS3Needs[] = {
    {"S3Endpoint", "the service's address (https://s3.eu-central-1.amazonaws.com)"},
    {"S3Region", "the bucket's region (eu-central-1)"},
    {"S3Bucket", "the bucket's name"},
    {"S3AccessKey", "the access key ID"},
    {"S3SecretKey", "the secret access key"}};
inline constexpr SwitchedPart kS3Part{"s3upload", "the S3 upload", kS3Keys, kS3Needs};

}  // namespace backup
