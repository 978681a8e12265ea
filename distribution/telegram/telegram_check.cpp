#include "distribution/telegram/telegram_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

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
  }
  return findings;
}

}  // namespace

Findings CheckTelegram(const SettingsStore& settings, const std::string& apiBase,
                       const HttpLimits& limits, bool sendTestMessage) {
  const std::string& token = settings.Item("TgBotToken");
  const std::string& chatId = settings.Item("TgChatId");
  Findings findings;
  try {
    findings = CheckKeys(token, chatId);
    if (!findings.empty()) return findings;
    const Finding bot = JudgeBot(CallMethod(apiBase, token, "getMe", {}, limits));
    findings.push_back(bot);
    if (bot.verdict != Verdict::kOk) return findings;
    const Finding chat =
        JudgeChat(CallMethod(apiBase, token, "getChat", {{"chat_id", chatId}}, limits), chatId);
    findings.push_back(chat);
    if (!sendTestMessage || chat.verdict != Verdict::kOk) return findings;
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
    findings.push_back(MakeFinding(Verdict::kProblem, "",
                                   std::string("the Bot API could not be reached: ") +
                                       failure.what() +
                                       "; check the network, the firewall (port 443 outwards) and "
                                       "https_proxy or all_proxy"));
  }
  return findings;
}

}  // namespace backup
