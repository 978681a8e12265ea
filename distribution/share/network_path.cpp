#include "distribution/share/network_path.h"

namespace backup {

std::string NetworkCopyPath(std::string_view networkPath, std::string_view fileName) {
  std::string path(networkPath);
  path += fileName;
  return path;
}

std::optional<std::string> NetworkCopyFolder(std::string_view networkPath) {
  const std::size_t separator = networkPath.find_last_of("\\/");
  if (separator == std::string_view::npos) return std::nullopt;
  return std::string(networkPath.substr(0, separator + 1));
}

}  // namespace backup
