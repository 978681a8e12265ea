#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "distribution/storage/object_transfer.h"
#include "distribution/storage/xml_element.h"

namespace backup {

// What S3 answered, for a failure's text: "S3 answered 403 AccessDenied:
// Access Denied.", the Code and Message of its error document; the status
// alone for an answer without one (to a HEAD request). The service's words
// each as one line (ServiceWords).
std::string S3Refusal(const TransferAnswer& answer);

}  // namespace backup
