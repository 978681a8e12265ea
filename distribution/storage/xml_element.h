#pragma once

#include <string>
#include <string_view>

namespace backup {

// The text of the first element `name` of a storage service's XML answer
// ("UploadId", "Code", "Message"), its entities decoded; empty when it has
// none.
std::string XmlElementText(std::string_view document, std::string_view name);

// The most of a service's words (an error code, a message) that a failure's
// text carries.
inline constexpr std::size_t kServiceWordsBytes = 300;

// A text that a service sent, as one line of the program's texts: every
// line end and other control character (the XML escapes "&#10;" and "&#13;"
// decoded already) written out as "\x0a" is, so that no line of an alert
// or of standard error is the service's; cut to kServiceWordsBytes, never
// inside a UTF-8 character, with "…" where it was cut.
std::string ServiceWords(std::string_view text);

}  // namespace backup
