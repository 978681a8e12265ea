#include "distribution/s3_upload.h"

namespace backup {

// Placeholder until the upload is built.
CopyOutcome UploadToS3(Platform&, const SettingsStore&, const std::string&, const TransferLimits&,
                       const UploadSizes&) {
  return CopyOutcome::Failed("not built yet");
}

}  // namespace backup
