#pragma once

#include <string>

#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// Starts curl to upload the day's archive (every volume of a split set, in
// order) to the chat "TgChatId" with the Bot API's sendDocument, as the bot
// "TgBotToken", then beeps twice, a second apart. The upload is not awaited
// and its outcome not looked at; every failure is ignored. apiBase is the
// Bot API's address without a trailing "/" ("https://api.telegram.org").
void SendTelegram(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
                  const std::string& apiBase);

}  // namespace backup
