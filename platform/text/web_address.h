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

// The port that an http:// or https:// address reaches: the one written
// after its host ("http://127.0.0.1:18099/x": "18099"), else its scheme's
// ("443", "80"); empty for any other text.
inline std::string WebPort(std::string_view address) {
  const std::string scheme = WebScheme(address);
  if (scheme.empty()) return {};
  std::string_view host = address.substr(address.find("://") + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  // An IPv6 address is written in brackets, its own colons inside them.
  if (const std::size_t bracket = host.rfind(']'); bracket != std::string_view::npos) {
    host.remove_prefix(bracket + 1);
  }
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && colon + 1 < host.size()) {
    return std::string(host.substr(colon + 1));
  }
  return scheme == "https" ? "443" : "80";
}

}  // namespace backup
