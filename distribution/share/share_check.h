#pragma once

#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// What the network copy needs of the share, as far as the account that
// runs the check can tell: the folder that NetworkPath names there and
// writable (the copy makes no folder), with room for an archive as large as
// the last one in LocalBackupDir. Never throws: a failure of the platform is
// a problem with its text.
Findings CheckNetworkShare(Platform& platform, const SettingsStore& settings);

}  // namespace backup
