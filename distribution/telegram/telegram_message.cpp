#include "distribution/telegram/telegram_message.h"

#include "platform/failure.h"

namespace backup {

void SendTelegramMessage(const std::string& apiBase, const std::string& token,
                         const std::string& chatId, const std::string& text,
                         const HttpLimits& limits) {
  const long status = HttpRequest(apiBase + "/bot" + token + "/sendMessage",
                                  {{"chat_id", chatId}, {"text", text}}, limits);
  if (status != 200) throw Failure("sendMessage: HTTP status " + std::to_string(status));
}

}  // namespace backup
