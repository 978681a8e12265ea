#include "distribution/azure_upload.h"

namespace backup {

// Placeholder until the upload is built.
CopyOutcome UploadToAzure(Platform&, const SettingsStore&, const std::string&,
                          const TransferLimits&, const UploadSizes&) {
  return CopyOutcome::Failed("not built yet");
}

}  // namespace backup
