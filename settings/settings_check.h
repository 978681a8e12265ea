#pragma once

#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_keys.h"

namespace backup {

// Reads the main and the optional settings file (kMainSettingsPath,
// kOptionalSettingsPath) line by line as the backup does, and tells what in
// them would not do what it looks like: a missing or incomplete main file, a
// file that cannot be read, a byte-order mark, LF line ends, unknown keys,
// keys set twice, switches whose value reads as off, a switch on without the
// keys it needs; `keys` are the keys the program reads. One ok finding for each file with nothing
// to tell. No finding carries the value of a secret key. A failure inside becomes a problem
// finding; it never throws.
Findings CheckSettingsFiles(Platform& platform, const SettingsKeys& keys);

}  // namespace backup
