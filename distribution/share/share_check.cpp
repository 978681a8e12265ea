#include "distribution/share/share_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The system's words for why the folder is not there to the account (not
// found and access denied read alike otherwise).
std::string WhyNoFolder(Platform& platform, const std::string& folder) {
  try {
    platform.ExpectFolder(folder);
    return "it is hidden or a system folder";
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

std::string AccountOf(Platform& platform) {
  try {
    return platform.CurrentAccount();
  } catch (const std::exception&) {
    return "the account";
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
  // A share grants the account that looks: the task's account may be
  // granted otherwise than the one running the check.
  const std::string account = " (checked as " + AccountOf(platform) +
                              ", who runs backup-check; the task's account may have other "
                              "rights)";
  Findings findings;
  try {
    if (!FolderThere(platform, folder)) {
      return {Problem(key, folder + " cannot be used: " + WhyNoFolder(platform, folder) + account +
                               "; the copy makes no folder: make it on the share, give the "
                               "account access, or correct NetworkPath")};
    }
    Finding writable = WritableFinding(platform, key, folder);
    writable.text += account;
    findings.push_back(std::move(writable));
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
