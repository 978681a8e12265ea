#include "distribution/telegram/telegram_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/http_request.h"
#include "distribution/telegram/bot_api_answer.h"
#include "distribution/telegram/telegram_message.h"
#include "platform/text/ascii.h"

namespace backup {
namespace {

// A token as @BotFather gives it: the bot's number, ":", and letters,
// digits, "_" and "-". Anything else ("/", "?", "#", a space) would make
// another address of the request.
bool LooksLikeAToken(std::string_view token) {
  const std::size_t colon = token.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    const bool allowed =
        i < colon ? IsAsciiDigit(c)
                  : i == colon || IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// One Bot API method: its answer, read; nothing when the answer is no Bot
// API answer. A failed transfer throws, with a text that holds no address.
struct Call {
  long status = 0;
  std::optional<BotApiAnswer> answer;
};

Call CallMethod(const std::string& apiBase, const std::string& token, const std::string& method,
                const FormFields& form, const HttpLimits& limits) {
  const HttpAnswer answer = HttpExchange(apiBase + "/bot" + token + "/" + method, form, limits);
  return {answer.status, ReadBotApiAnswer(answer.body)};
}

bool Succeeded(const Call& call) { return call.status == 200 && call.answer && call.answer->ok; }

// What a refusal says: the Bot API's own description, else the status.
std::string Refusal(const std::string& method, const Call& call) {
  std::string text = method + ": HTTP status " + std::to_string(call.status);
  if (call.answer && !call.answer->description.empty())
    text += " (" + call.answer->description + ")";
  return text;
}

std::string Item(const BotApiAnswer& answer, const std::string& name) {
  const auto found = answer.result.find(name);
  return found == answer.result.end() ? std::string() : found->second;
}

Finding JudgeBot(const Call& call) {
  if (Succeeded(call)) {
    const std::string username = Item(*call.answer, "username");
    return MakeFinding(
        Verdict::kOk, "TgBotToken",
        "the Bot API accepted the bot token: the bot " +
            (username.empty() ? Quoted(Item(*call.answer, "first_name")) : "@" + username));
  }
  if (call.status == 401) {
    return MakeFinding(Verdict::kProblem, "TgBotToken",
                       "the Bot API refused the bot token (" + Refusal("getMe", call) +
                           "): copy the token that @BotFather gave for the bot into TgBotToken");
  }
  return MakeFinding(Verdict::kProblem, "TgBotToken",
                     "the Bot API did not confirm the bot token: " + Refusal("getMe", call));
}

Finding JudgeChat(const Call& call, const std::string& chatId) {
  if (Succeeded(call)) {
    std::string name = Item(*call.answer, "title");
    if (name.empty()) name = Item(*call.answer, "first_name");
    const std::string type = Item(*call.answer, "type");
    return MakeFinding(Verdict::kOk, "TgChatId",
                       "the bot can reach the chat " + chatId + ": " + Quoted(name) +
                           (type.empty() ? "" : " (" + type + ")"));
  }
  const bool unknown =
      call.status == 400 && call.answer &&
      AsciiLowerCase(call.answer->description).find("chat not found") != std::string::npos;
  if (unknown) {
    return MakeFinding(
        Verdict::kProblem, "TgChatId",
        "the Bot API knows no chat " + chatId + " for this bot (" + Refusal("getChat", call) +
            "): add the bot to the group or channel, and write TgChatId as getUpdates "
            "shows it (a group's number is negative) or as @channelname");
  }
  return MakeFinding(
      Verdict::kProblem, "TgChatId",
      "the Bot API did not confirm the chat " + chatId + ": " + Refusal("getChat", call));
}

std::string TestText(const SettingsStore& settings) {
  return "This is a test message from backup-check. The backups of the database " +
         settings.Item("Database") + " and the alerts of failed runs come to this chat.";
}

// The name a link to a public chat gives ("https://t.me/nightly":
// "nightly"); none for any other text. An invite link ("t.me/+...",
// "t.me/joinchat/...") names no chat: it gives an empty name.
std::optional<std::string> LinkedChatName(std::string_view chatId) {
  std::string lower = AsciiLowerCase(chatId);
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (lower.starts_with(scheme)) {
      lower.erase(0, scheme.size());
      chatId.remove_prefix(scheme.size());
      break;
    }
  }
  for (const std::string_view host : {"t.me/", "telegram.me/", "www.t.me/", "telegram.dog/"}) {
    if (!lower.starts_with(host)) continue;
    std::string_view name = chatId.substr(host.size());
    name = name.substr(0, name.find_first_of("/?#"));
    if (name.starts_with("+") || name == "joinchat") return std::string();
    return std::string(name);
  }
  return std::nullopt;
}

Findings CheckKeys(const std::string& token, const std::string& chatId) {
  Findings findings;
  if (token.empty()) {
    findings.push_back(MakeFinding(Verdict::kProblem, "TgBotToken",
                                   "TgBotToken is not set: write the token that @BotFather gave"));
  } else if (!LooksLikeAToken(token)) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "TgBotToken",
                    "TgBotToken is not of a bot token's form (the bot's number, \":\", "
                    "then letters, digits, \"_\" and \"-\"): copy it again from "
                    "@BotFather, without spaces"));
  }
  if (chatId.empty()) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "TgChatId",
                    "TgChatId is not set: write the chat's number as getUpdates shows "
                    "it, or @channelname"));
  } else if (const std::optional<std::string> name = LinkedChatName(chatId)) {
    // The Bot API takes a chat's number or a public chat's @name, never a link.
    findings.push_back(MakeFinding(
        Verdict::kProblem, "TgChatId",
        name->empty() ? "TgChatId is an invite link, which names no chat for the Bot API: write "
                        "the chat's number as getUpdates shows it (a group's is negative)"
                      : "TgChatId is a link: write the chat as @" + *name +
                            " (or its number as getUpdates shows it)"));
  }
  return findings;
}

}  // namespace

Findings CheckTelegram(const SettingsStore& settings, const std::string& apiBase,
                       const HttpLimits& limits, bool sendTestMessage) {
  const std::string& token = settings.Item("TgBotToken");
  const std::string& chatId = settings.Item("TgChatId");
  Findings findings;
  // A test asked for and not sent is told of, with the finding that kept it
  // back: the administrator would otherwise wait for a message in vain.
  const auto notSent = [&](const std::string& why) {
    if (!sendTestMessage) return;
    findings.push_back(
        MakeFinding(Verdict::kWarning, "TgChatId", "the test message was not sent: " + why));
  };
  try {
    findings = CheckKeys(token, chatId);
    if (!findings.empty()) {
      notSent("the bot's settings are not usable (above)");
      return findings;
    }
    const Finding bot = JudgeBot(CallMethod(apiBase, token, "getMe", {}, limits));
    findings.push_back(bot);
    if (bot.verdict != Verdict::kOk) {
      notSent("the Bot API did not accept the bot token (above)");
      return findings;
    }
    const Finding chat =
        JudgeChat(CallMethod(apiBase, token, "getChat", {{"chat_id", chatId}}, limits), chatId);
    findings.push_back(chat);
    if (!sendTestMessage) return findings;
    if (chat.verdict != Verdict::kOk) {
      notSent("the bot cannot reach the chat (above)");
      return findings;
    }
    try {
      SendTelegramMessage(apiBase, token, chatId, TestText(settings), limits);
      findings.push_back(
          MakeFinding(Verdict::kOk, "TgChatId", "a test message was sent to the chat " + chatId));
    } catch (const std::exception& failure) {
      findings.push_back(
          MakeFinding(Verdict::kProblem, "TgChatId",
                      std::string("the test message was refused: ") + failure.what()));
    }
  } catch (const std::exception& failure) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "", Unanswered("the Bot API", apiBase, failure.what())));
    notSent("the Bot API did not answer (above)");
  }
  return findings;
}

}  // namespace backup
