#include "tests/support/s3_admin.h"

#include <fstream>
#include <stdexcept>

#include "distribution/storage/s3/s3_answer.h"
#include "tests/support/storage_servers.h"

namespace backup::testing {

S3Keys S3AccountKeys(const std::string& name) {
  const std::string path = StorageServersFolder() + "/" + name + ".keys";
  std::ifstream in(path);
  S3Keys keys;
  if (!(in >> keys.accessKey >> keys.secretKey)) {
    throw std::runtime_error(path + " is missing: the storage_servers fixture did not make it");
  }
  return keys;
}

SettingsStore S3Settings(const std::string& bucket, const std::string& prefix,
                         const std::string& account) {
  const S3Keys keys = S3AccountKeys(account);
  SettingsStore settings;
  settings.Store("s3upload", "Y");
  settings.Store("S3Endpoint", S3ServerUrl());
  settings.Store("S3Region", "us-east-1");
  settings.Store("S3Bucket", bucket);
  settings.Store("S3Prefix", prefix);
  settings.Store("S3PathStyle", "Y");
  settings.Store("S3AccessKey", keys.accessKey);
  settings.Store("S3SecretKey", keys.secretKey);
  return settings;
}

S3Admin::S3Admin() = default;

TransferAnswer S3Admin::Request(const std::string& method, const std::string& bucket,
                                const std::string& key, const std::string& query,
                                std::vector<std::string> headers, std::string body) {
  S3Account account = S3AccountOf(S3Settings(bucket));
  return Transfer(platform_,
                  S3Request(platform_, account, method, key, query, std::move(headers),
                            std::nullopt, std::move(body)),
                  TransferLimits{});
}

void S3Admin::CreateBucket(const std::string& bucket, bool objectLock) {
  std::vector<std::string> headers;
  if (objectLock) headers.push_back("x-amz-bucket-object-lock-enabled: true");
  const TransferAnswer answer = Request("PUT", bucket, "", "", headers);
  if (answer.status != 200) throw std::runtime_error("CreateBucket: " + S3Refusal(answer));
}

void S3Admin::PutObject(const std::string& bucket, const std::string& key,
                        const std::string& content) {
  const TransferAnswer answer = Request("PUT", bucket, key, "", {}, content);
  if (answer.status != 200) throw std::runtime_error("PutObject: " + S3Refusal(answer));
}

std::optional<std::string> S3Admin::GetObject(const std::string& bucket, const std::string& key) {
  // The answer's start is all a test object holds: the kept start of the
  // body is 64 KiB, so a longer object is read in ranges.
  std::string content;
  for (;;) {
    const std::string range = "Range: bytes=" + std::to_string(content.size()) + "-" +
                              std::to_string(content.size() + 65535);
    const TransferAnswer answer = Request("GET", bucket, key, "", {range});
    if (answer.status == 404) return std::nullopt;
    if (answer.status == 416) return content;
    if (answer.status != 206 && answer.status != 200) {
      throw std::runtime_error("GetObject: " + S3Refusal(answer));
    }
    content += answer.body;
    if (answer.status == 200 || answer.body.size() < 65536) return content;
  }
}

std::vector<std::string> S3Admin::Keys(const std::string& bucket) {
  const TransferAnswer answer = Request("GET", bucket, "", "list-type=2");
  if (answer.status != 200) throw std::runtime_error("ListObjectsV2: " + S3Refusal(answer));
  std::vector<std::string> keys;
  for (std::size_t at = 0; (at = answer.body.find("<Key>", at)) != std::string::npos; ++at) {
    keys.push_back(XmlElementText(std::string_view(answer.body).substr(at), "Key"));
  }
  return keys;
}

int S3Admin::OpenUploads(const std::string& bucket) {
  const TransferAnswer answer = Request("GET", bucket, "", "uploads=");
  if (answer.status != 200) throw std::runtime_error("ListMultipartUploads: " + S3Refusal(answer));
  int count = 0;
  for (std::size_t at = 0; (at = answer.body.find("<Upload>", at)) != std::string::npos; ++at) {
    ++count;
  }
  return count;
}

// From the object's headers: moto_server takes a GET of "?retention=", the
// form libcurl signs, for a GET of the object.
std::string S3Admin::Retention(const std::string& bucket, const std::string& key) {
  const TransferAnswer answer = Request("HEAD", bucket, key, "");
  if (answer.status != 200) throw std::runtime_error("HeadObject: " + S3Refusal(answer));
  const std::string mode = AnswerHeader(answer, "x-amz-object-lock-mode");
  return mode.empty() ? ""
                      : mode + " " + AnswerHeader(answer, "x-amz-object-lock-retain-until-date");
}

}  // namespace backup::testing
