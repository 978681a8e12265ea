#pragma once

#include "settings/settings_keys.h"

namespace backup {

// The Telegram alert of a failed run uses the same bot and chat.
inline constexpr SettingsKey kTelegramKeys[] = {{"TgChatId"}, {"TgBotToken", KeyKind::kSecret}};
inline constexpr NeededKey kTelegramNeeds[] = {{"TgBotToken", "the bot's token"},
                                               {"TgChatId", "the chat's number or @channelname"}};
inline constexpr SwitchedPart kTelegramPart{"telegrambackup", "the Telegram upload", kTelegramKeys,
                                            kTelegramNeeds};

}  // namespace backup
