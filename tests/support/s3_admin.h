#pragma once

#include <optional>
#include <string>

#include "distribution/storage/s3/s3_request.h"
#include "tests/support/fake_platform.h"

namespace backup::testing {

// The key pair of an account that the storage_servers fixture made in the
// S3 server: "full" (every S3 right) or "nodelete" (all but deleting
// objects).
struct S3Keys {
  std::string accessKey;
  std::string secretKey;
};
S3Keys S3AccountKeys(const std::string& name);

// The settings of an upload to `bucket` of the tests' S3 server, path-style,
// signed by the account `name`.
SettingsStore S3Settings(const std::string& bucket, const std::string& prefix = "",
                         const std::string& account = "full");

// What the tests set up and read back in the S3 server, in the "full"
// account's name: through the program's own requests, which the server
// checks (the Linux tests read the objects back with boto3 too).
class S3Admin {
 public:
  S3Admin();

  void CreateBucket(const std::string& bucket, bool objectLock = false);
  void PutObject(const std::string& bucket, const std::string& key, const std::string& content);
  // The object's bytes; none when the bucket has no such object.
  std::optional<std::string> GetObject(const std::string& bucket, const std::string& key);
  // The keys of the bucket's objects, in S3's order (the first thousand).
  std::vector<std::string> Keys(const std::string& bucket);
  // How many multipart uploads of the bucket were begun and neither
  // completed nor aborted.
  int OpenUploads(const std::string& bucket);
  // The object's Object Lock retention, "<mode> <retain until date>"; empty
  // when it has none.
  std::string Retention(const std::string& bucket, const std::string& key);

 private:
  TransferAnswer Request(const std::string& method, const std::string& bucket,
                         const std::string& key, const std::string& query,
                         std::vector<std::string> headers = {}, std::string body = "");

  FakePlatform platform_;
};

}  // namespace backup::testing
