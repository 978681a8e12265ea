// Uploads a night's set the way the S3 or the Azure stage does, reading the
// bucket and the account, or the container's SAS URL, from a settings file,
// and nothing else.
//
//   bench_upload s3|azure <settings file> <archive.zip>
//
// The settings file (an absolute POSIX path) gives the keys or the SAS, so
// no secret is on the command line. Ends with 1 when the upload failed,
// after printing why.
#include <cstdio>
#include <string>

#include "distribution/curl_global.h"
#include "distribution/storage/azure/azure_upload.h"
#include "distribution/storage/http_date.h"
#include "distribution/storage/s3/s3_upload.h"
#include "platform/system_platform.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  const std::string service = argc == 4 ? argv[1] : "";
  if (service != "s3" && service != "azure") {
    std::fprintf(stderr, "usage: bench_upload s3|azure <settings file> <archive.zip>\n");
    return 2;
  }
  const backup::CurlGlobal curl;
  backup::SystemPlatform platform("/");
  backup::SettingsStore settings;
  backup::LoadSettings(platform, argv[2], settings);
  const auto upload = service == "s3" ? backup::UploadToS3 : backup::UploadToAzure;
  const backup::CopyOutcome outcome = upload(platform, settings, argv[3], backup::TransferLimits{},
                                             backup::UploadSizes{}, backup::SystemNow);
  if (outcome.failure) {
    std::fprintf(stderr, "bench_upload: %s\n", outcome.failure->c_str());
    return 1;
  }
  return 0;
}
