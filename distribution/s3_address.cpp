#include "distribution/s3_address.h"

#include "platform/failure.h"
#include "platform/text/ascii.h"
#include "platform/text/percent_encoding.h"

namespace backup {

std::string S3Encoded(std::string_view text, bool keepSlash) {
  return PercentEncoded(text, keepSlash);
}

std::string S3Address(const S3Bucket& bucket, std::string_view key, std::string_view query) {
  const std::string& endpoint = bucket.endpoint;
  const std::size_t schemeEnd = endpoint.find("://");
  const std::string scheme =
      schemeEnd == std::string::npos ? "" : AsciiLowerCase(endpoint.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") {
    throw Failure("S3Endpoint is not an http:// or https:// address");
  }
  const std::size_t hostStart = schemeEnd + 3;
  std::size_t hostEnd = endpoint.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos) hostEnd = endpoint.size();
  std::string path = endpoint.substr(hostEnd);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.find_first_of("?#") != std::string::npos) {
    throw Failure("S3Endpoint has a query or a fragment: it is the service's address alone");
  }
  std::string address = scheme + "://";
  if (bucket.pathStyle) {
    address += endpoint.substr(hostStart, hostEnd - hostStart) + path + "/" +
               S3Encoded(bucket.bucket, false);
    if (!key.empty()) address += "/";
  } else {
    address += bucket.bucket + "." + endpoint.substr(hostStart, hostEnd - hostStart) + path + "/";
  }
  address += S3Encoded(key, true);
  if (!query.empty()) {
    address += '?';
    address += query;
  }
  return address;
}

}  // namespace backup
