#pragma once

#include <string>

#include "distribution/http_request.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// Checks the Telegram keys of the settings against the Bot API at apiBase
// (as for SendTelegram), in this process, each request within `limits`: the
// bot token "TgBotToken" with getMe, then the chat "TgChatId" with getChat.
// The token goes only into the requests' address and is never shown.
// Nothing is posted unless `sendTestMessage`; then a short message goes to
// the chat, as an alert would. Never throws: a failure is a problem finding
// with its text.
Findings CheckTelegram(const SettingsStore& settings, const std::string& apiBase,
                       const HttpLimits& limits, bool sendTestMessage);

}  // namespace backup
