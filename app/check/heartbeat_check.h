#pragma once

#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The form of "HeartbeatUrl" alone: nothing is requested. The address is a
// secret, so no finding shows it. Returns one finding.
Findings CheckHeartbeat(const SettingsStore& settings);

}  // namespace backup
