#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "distribution/object_transfer.h"

namespace backup {

// The text of the first element `name` of an S3 XML document ("UploadId",
// "Code"), its entities decoded; empty when it has none.
std::string XmlElementText(std::string_view document, std::string_view name);

// What S3 answered, for a failure's text: "S3 answered 403 AccessDenied:
// Access Denied.", the Code and Message of its error document; the status
// alone for an answer without one (to a HEAD request).
std::string S3Refusal(const TransferAnswer& answer);

}  // namespace backup
