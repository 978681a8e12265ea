#pragma once

#include <span>

#include "distribution/destination.h"
#include "settings/settings_keys.h"

namespace backup {

// Every destination of the night's set, in the order the run sends to it:
// the one list of them, of their switches and of their keys.
std::span<const Destination> Destinations();

// Every key the program reads: the run's own, then each destination's.
const SettingsKeys& KnownSettingsKeys();

}  // namespace backup
