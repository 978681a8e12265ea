#pragma once

#include "settings/alert_recipients.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace backup {

// The Telegram alert of a failed run uses the same bot and chat.
inline constexpr SettingsKey kTelegramKeys[] = {{"TgChatId"}, {"TgBotToken", KeyKind::kSecret}};
inline constexpr NeededKey kTelegramNeeds[] = {{"TgBotToken", "the bot's token"},
                                               {"TgChatId", "the chat's number or @channelname"}};
inline constexpr SwitchedPart kTelegramPart{"telegrambackup", "the Telegram upload", kTelegramKeys,
                                            kTelegramNeeds};

// Whether backup-check looks at the bot and the chat: the upload goes to
// them, or the alert of a failed run does, which it does whenever both keys
// are set, whatever telegrambackup says.
inline bool TelegramIsUsed(const SettingsStore& settings) {
  return IsFlagOn(settings, "telegrambackup") ||
         (IsFlagOn(settings, "alertonfailure") && AlertChat(settings));
}

}  // namespace backup
