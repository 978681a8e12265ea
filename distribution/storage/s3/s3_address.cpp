#include "distribution/storage/s3/s3_address.h"

#include "distribution/storage/s3/s3_settings.h"
#include "platform/text/percent_encoding.h"

namespace backup {

std::string S3Encoded(std::string_view text, bool keepSlash) {
  return PercentEncoded(text, keepSlash);
}

std::string S3Address(const S3Bucket& bucket, std::string_view key, std::string_view query) {
  const S3Endpoint endpoint = ReadS3Endpoint(bucket.endpoint);
  std::string address = endpoint.scheme + "://";
  if (bucket.pathStyle) {
    address += endpoint.authority + endpoint.path + "/" + S3Encoded(bucket.bucket, false);
    if (!key.empty()) address += "/";
  } else {
    address += bucket.bucket + "." + endpoint.authority + endpoint.path + "/";
  }
  address += S3Encoded(key, true);
  if (!query.empty()) {
    address += '?';
    address += query;
  }
  return address;
}

}  // namespace backup
