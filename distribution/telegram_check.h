#pragma once

#include <string>

#include "distribution/http_request.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The bot and chat of the settings at the Bot API `apiBase`; with
// `sendTestMessage` a test message too.
Findings CheckTelegram(const SettingsStore& settings, const std::string& apiBase,
                       const HttpLimits& limits, bool sendTestMessage);

}  // namespace backup
