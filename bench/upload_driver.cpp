// Uploads a night's set the way the S3 stage does, reading the bucket and
// the account from a settings file, and nothing else.
//
//   bench_s3 <settings file> <archive.zip>
//
// The settings file (an absolute POSIX path) gives the S3 keys, so no
// secret is on the command line. Ends with 1 when the upload failed, after
// printing why.
#include <cstdio>
#include <string>

#include "distribution/curl_global.h"
#include "distribution/s3_upload.h"
#include "platform/system_platform.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_s3 <settings file> <archive.zip>\n");
    return 2;
  }
  const backup::CurlGlobal curl;
  backup::SystemPlatform platform("/");
  backup::SettingsStore settings;
  backup::LoadSettings(platform, argv[1], settings);
  const backup::CopyOutcome outcome = backup::UploadToS3(
      platform, settings, argv[2], backup::TransferLimits{}, backup::UploadSizes{});
  if (outcome.failure) {
    std::fprintf(stderr, "bench_s3: %s\n", outcome.failure->c_str());
    return 1;
  }
  return 0;
}
