#pragma once

#include <string>
#include <string_view>

namespace backup {

// The text of the first element `name` of a storage service's XML answer
// ("UploadId", "Code", "Message"), its entities decoded; empty when it has
// none.
std::string XmlElementText(std::string_view document, std::string_view name);

}  // namespace backup
