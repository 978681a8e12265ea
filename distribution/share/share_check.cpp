#include "distribution/share/share_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/share/network_path.h"
#include "production/folder_room.h"

namespace backup {
namespace {

constexpr std::string_view kShareKey = "NetworkPath";

// The last archive of the backup folder, when the folder is there and its
// archives can be listed; the backup folder's own check tells of the rest.
std::optional<LastArchive> LastLocalArchive(Platform& platform, const SettingsStore& settings) {
  const std::string& local = settings.Item("LocalBackupDir");
  try {
    if (local.empty() || !platform.DirectoryExists(local) || platform.FileExists(local)) {
      return std::nullopt;
    }
    return FindLastArchive(platform, local, settings.Item("Database"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Findings CheckShare(Platform& platform, const SettingsStore& settings) {
  const std::string key(kShareKey);
  const std::string& share = settings.Item(key);
  const std::optional<std::string> named = NetworkCopyFolder(share);
  if (!named) {
    return {Problem(key, (share.empty() ? std::string("networkcopy is on but NetworkPath is empty")
                                        : "NetworkPath \"" + share + "\" names no folder") +
                             ": write the share's folder with its trailing \\ "
                             "(\\\\server\\share\\backup\\)")};
  }
  // The folder the copies are written into, as the copy itself names it.
  const std::string& folder = *named;
  Findings findings;
  try {
    if (!FolderThere(platform, folder)) {
      return {Problem(key, folder +
                               " cannot be reached or does not exist: the copy makes no folder; "
                               "make it on the share, or correct NetworkPath")};
    }
    findings.push_back(WritableFinding(platform, key, folder));
  } catch (const std::exception& failure) {
    findings.push_back(Problem(key, folder + ": " + failure.what()));
    return findings;
  }
  try {
    findings.push_back(RoomFinding(platform, key, folder, LastLocalArchive(platform, settings)));
  } catch (const std::exception& failure) {
    findings.push_back(Problem(
        key, "the free space of " + DisplayFolder(folder) + " is not known: " + failure.what()));
  }
  return findings;
}

}  // namespace

Findings CheckNetworkShare(Platform& platform, const SettingsStore& settings) {
  try {
    return CheckShare(platform, settings);
  } catch (const std::exception& failure) {
    return {Problem(std::string(kShareKey),
                    std::string("the share could not be checked: ") + failure.what())};
  }
}

}  // namespace backup
