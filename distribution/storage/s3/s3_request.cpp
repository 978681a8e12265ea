#include "distribution/storage/s3/s3_request.h"

#include <utility>

#include "distribution/curl_handles.h"
#include "platform/failure.h"

namespace backup {
namespace {

const std::string& Required(const SettingsStore& settings, const std::string& key) {
  const std::string& value = settings.Item(key);
  if (value.empty()) throw Failure(key + " is not set");
  return value;
}

}  // namespace

S3Account S3AccountOf(const SettingsStore& settings) {
  S3Account account;
  account.bucket.endpoint = Required(settings, "S3Endpoint");
  account.bucket.bucket = Required(settings, "S3Bucket");
  account.bucket.pathStyle = IsFlagOn(settings, "S3PathStyle");
  account.region = Required(settings, "S3Region");
  account.accessKey = Required(settings, "S3AccessKey");
  account.secretKey = Required(settings, "S3SecretKey");
  return account;
}

TransferRequest S3Request(Platform& platform, const S3Account& account, std::string method,
                          std::string_view key, std::string_view query,
                          std::vector<std::string> headers, const std::optional<FileRange>& file,
                          std::string body) {
  TransferRequest request;
  request.method = std::move(method);
  request.url = S3Address(account.bucket, key, query);
  const BodyDigests digests = file ? DigestsOf(platform, *file) : DigestsOf(body);
  if (request.method == "PUT" || request.method == "POST") {
    headers.push_back("Content-MD5: " + digests.md5Base64);
  }
  headers.push_back("x-amz-content-sha256: " + digests.sha256Hex);
  request.headers = std::move(headers);
  request.file = file;
  request.body = std::move(body);
  // Signature Version 4, by libcurl, with the key pair.
  request.prepare = [provider = "aws:amz:" + account.region + ":s3", accessKey = account.accessKey,
                     secretKey = account.secretKey](void* handle) {
    CURL* easy = static_cast<CURL*>(handle);
    SetOption(easy, CURLOPT_AWS_SIGV4, provider.c_str());
    SetOption(easy, CURLOPT_USERNAME, accessKey.c_str());
    SetOption(easy, CURLOPT_PASSWORD, secretKey.c_str());
  };
  return request;
}

}  // namespace backup
