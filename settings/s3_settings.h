#pragma once

#include <string>
#include <string_view>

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

}  // namespace backup
