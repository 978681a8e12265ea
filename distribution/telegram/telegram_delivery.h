#pragma once

#include <string>

#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// How curl paces the requests of one upload. The Bot API takes about one
// message a second in a chat and twenty a minute in a group, and answers
// 429 Too Many Requests beyond that; a set of volumes is one request each.
struct TelegramPacing {
  // Requests start at most this often ("20/m": three seconds apart), which
  // keeps within the group limit and so within the chat limit.
  std::string rate = "20/m";
  // A request answered 429 (or 408, 500, 502, 503, 504) is sent again up to
  // this many times, after the server's Retry-After when it gives one, else
  // after retryDelaySeconds.
  int retries = 5;
  int retryDelaySeconds = 30;

  // This pacing with the retry delay cut to at most `seconds`; 0 leaves it.
  // Test builds use it so that a refused request costs seconds.
  TelegramPacing WaitingAtMost(int seconds) const;
};

// Starts curl to upload the day's archive (every volume of a split set, in
// order) to the chat "TgChatId" with the Bot API's sendDocument, as the bot
// "TgBotToken", then beeps twice, a second apart. The upload is not awaited
// and its outcome not looked at; every failure is ignored. apiBase is the
// Bot API's address without a trailing "/" ("https://api.telegram.org").
void SendTelegram(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
                  const std::string& apiBase, const TelegramPacing& pacing = {});

}  // namespace backup
