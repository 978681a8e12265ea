#include "distribution/s3_upload.h"

namespace backup {

// Placeholder until the upload is built.
CopyFailure UploadToS3(Platform&, const SettingsStore&, const std::string&, const TransferLimits&,
                       const UploadSizes&) {
  return CopyFailure("not built yet");
}

}  // namespace backup
