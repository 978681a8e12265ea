#pragma once

#include <string>
#include <string_view>

namespace backup {

// Where a bucket of an S3-compatible service is reached: the service's
// endpoint ("https://s3.eu-central-1.amazonaws.com", a trailing "/" or not)
// and the bucket, addressed as AWS documents it: virtual-hosted (the bucket
// in the host name, "https://sales.s3.eu-central-1.amazonaws.com/<key>"),
// or path-style ("https://s3.example.net/sales/<key>"), which services on
// a local network and some others need.
struct S3Bucket {
  std::string endpoint;
  std::string bucket;
  bool pathStyle = false;
};

// `text` as Signature Version 4 encodes it in a request's path or query:
// every byte but the letters, digits and "-._~" as "%XY" (upper-case hex);
// "/" kept in a path (keepSlash), encoded in a query value. The request's
// address holds it so encoded, which is what libcurl signs.
std::string S3Encoded(std::string_view text, bool keepSlash);

// The address of the object `key` of the bucket, with `query` (already
// encoded, "partNumber=1&uploadId=...", its parameters in the order of their
// names, as a signature needs them) when it is not empty. A key of "" is
// the bucket itself. An endpoint that ReadS3Endpoint refuses is its
// Failure.
std::string S3Address(const S3Bucket& bucket, std::string_view key, std::string_view query = "");

}  // namespace backup
