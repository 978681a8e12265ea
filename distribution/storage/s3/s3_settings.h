#pragma once

#include <string>
#include <string_view>

#include "settings/check_finding.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

// "S3Endpoint" as the upload addresses it: an http:// or https:// address
// of the service ("https://s3.eu-central-1.amazonaws.com"), a trailing "/"
// or more, or a path the service is reached under, allowed.
struct S3Endpoint {
  std::string scheme;     // "http" or "https", in lower case
  std::string authority;  // host[:port]
  std::string path;       // "" or "/..." without a trailing "/"
  bool secure() const { return scheme == "https"; }
};

// Reads the endpoint. Another scheme, no host, a port that is no number
// from 1 to 65535, a user's name before the host, a query or a fragment is
// a Failure naming S3Endpoint. The upload and backup-check both read the
// value with it, so that they cannot disagree about it.
S3Endpoint ReadS3Endpoint(std::string_view endpoint);

// "S3LockDays": the days each object stays locked, a whole number from 1 to
// 36500 in digits (leading zeros allowed: "007" is 7); 0 for an empty
// value, which is no lock. Anything else is a Failure naming S3LockDays.
int ReadS3LockDays(std::string_view text);

// The keys of the S3 upload.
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
// With s3upload on: the endpoint not secure or not one a request can be
// sent to, a prefix beginning with "/", lock days that are no number of
// days; read as the upload reads them.
Findings JudgeS3Settings(const SettingsStore& settings);

inline constexpr SwitchedPart kS3Part{"s3upload", "the S3 upload", kS3Keys, kS3Needs,
                                      JudgeS3Settings};

}  // namespace backup
