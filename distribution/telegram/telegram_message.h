#pragma once

#include <string>

#include "distribution/http_request.h"

namespace backup {

// Sends `text` to the chat `chatId` with the Bot API's sendMessage, as the
// bot `token`, in this process. The token is only in the request's address.
// apiBase as for SendTelegram. A failed request or a refusal is a Failure.
void SendTelegramMessage(const std::string& apiBase, const std::string& token,
                         const std::string& chatId, const std::string& text,
                         const HttpLimits& limits);

}  // namespace backup
