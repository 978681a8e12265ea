#include "distribution/share/share_settings.h"

#include <string>

#include "distribution/share/network_path.h"

namespace backup {

// The copy's name is NetworkPath and the archive's name written together.
Findings JudgeShareSettings(const SettingsStore& settings) {
  const std::string& path = settings.Item("NetworkPath");
  if (path.empty() || NetworkCopyFolder(path) == path) return {};
  const std::string& named = settings.Item("Database");
  const std::string database = named.empty() ? "<Database>" : named;
  return {Warning("NetworkPath",
                  Quoted(path) +
                      " does not end in \\, so the copy would be written beside that folder, as " +
                      NetworkCopyPath(path, database + "_<weekday>.zip") + "; end it with \\")};
}

}  // namespace backup
