#pragma once

#include <string>
#include <string_view>

#include "platform/text/ascii.h"

namespace backup {

// The scheme of an http:// or https:// address, in lower case ("http" or
// "https", whatever the letter case written); empty for any other text: the
// program sends requests to web services alone, never to a file:// or
// smb:// address.
inline std::string WebScheme(std::string_view address) {
  const std::size_t end = address.find("://");
  if (end == std::string_view::npos) return {};
  std::string scheme = AsciiLowerCase(address.substr(0, end));
  return scheme == "http" || scheme == "https" ? scheme : std::string();
}

inline bool IsWebAddress(std::string_view address) { return !WebScheme(address).empty(); }

}  // namespace backup
