#include "app/heartbeat_address.h"

namespace backup {

std::string HeartbeatFailAddress(std::string_view address) {
  // The authority follows "scheme://" and ends at the first "/", "?" or "#";
  // the path runs from there to the first "?" or "#".
  const std::size_t separator = address.find("://");
  const std::size_t authority = separator == std::string_view::npos ? 0 : separator + 3;
  std::size_t pathEnd = address.find_first_of("?#", address.find_first_of("/?#", authority));
  if (pathEnd == std::string_view::npos) pathEnd = address.size();
  const bool endsInSlash = pathEnd > authority && address[pathEnd - 1] == '/';
  std::string failed(address.substr(0, pathEnd));
  failed += endsInSlash ? "fail" : "/fail";
  failed += address.substr(pathEnd);
  return failed;
}

}  // namespace backup
