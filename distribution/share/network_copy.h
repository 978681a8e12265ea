#pragma once

#include <string>

#include "distribution/copy_outcome.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// Copies the day's archive to "NetworkPath" + archiveLabel + ".zip" (plain
// concatenation: NetworkPath carries its trailing separator), together with
// the other volumes of a split set. A target that is the archive itself is
// left as it is. Every failure is ignored: the copy stops at the file that
// failed, and the outcome tells the system's text, which names that file.
CopyOutcome CopyToNetwork(Platform& platform, const SettingsStore& settings,
                          const std::string& zipPath, const std::string& archiveLabel);

}  // namespace backup
