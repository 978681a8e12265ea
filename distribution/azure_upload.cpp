#include "distribution/azure_upload.h"

namespace backup {

// Placeholder until the upload is built.
CopyFailure UploadToAzure(Platform&, const SettingsStore&, const std::string&,
                          const TransferLimits&, const UploadSizes&) {
  return CopyFailure("not built yet");
}

}  // namespace backup
