// The preflight's Telegram check against the Bot API stand-in of
// tests/servers/telegram_server.py, which knows one bot token and the chats
// it is given, and answers getMe and getChat as the Bot API does.
#include "distribution/telegram/telegram_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/test_folders.h"
#include "tests/support/test_servers.h"

namespace backup {
namespace {

using testing::TestServer;

constexpr const char* kToken = "4242:AAE-secret_Token";
constexpr const char* kWrongToken = "4242:AAE-other_Token";

class TelegramCheckTest : public ::testing::Test {
 protected:
  void StartApi(std::vector<std::string> arguments = {}) {
    // "=": a value that starts with "-" is otherwise taken for an option.
    arguments.insert(arguments.end(), {"--token", kToken, "--chat=-100777:supergroup:Backups",
                                       "--chat=@ops:channel:Ops"});
    api = std::make_unique<TestServer>("telegram_server.py", temp.Path() / "api", 0, arguments);
  }
  std::string ApiBase() const { return "http://127.0.0.1:" + std::to_string(api->port()); }

  Findings Check(const std::string& token, const std::string& chatId, bool sendTestMessage,
                 const std::string& base = "") {
    SettingsStore settings;
    settings.Store("TgBotToken", token);
    settings.Store("TgChatId", chatId);
    settings.Store("Database", "Sales");
    const Findings findings =
        CheckTelegram(settings, base.empty() ? ApiBase() : base, HttpLimits{1, 2}, sendTestMessage);
    for (const Finding& finding : findings) {
      for (const std::string secret : {kToken, kWrongToken, "secret", "other_Token"}) {
        EXPECT_EQ(finding.text.find(secret), std::string::npos) << finding.text;
      }
    }
    return findings;
  }

  // The paths the stand-in was asked for, in order.
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (int i = 1; i <= api->RecordCount(); ++i) {
      const std::string record = api->Record(i, ".json");
      // The method follows the token, which is not shown.
      const std::string path = "\"path\": \"/bot";
      const std::size_t slash = record.find('/', record.find(path) + path.size());
      methods.push_back(record.substr(slash + 1, record.find('"', slash) - slash - 1));
    }
    return methods;
  }

  testing::TempFolder temp;
  std::unique_ptr<TestServer> api;
};

TEST_F(TelegramCheckTest, GoodTokenAndChatPostNothing) {
  StartApi();
  const Findings findings = Check(kToken, "-100777", false);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].verdict, Verdict::kOk);
  EXPECT_EQ(findings[0].key, "TgBotToken");
  EXPECT_EQ(findings[0].text, "the Bot API accepted the bot token: the bot @backup_test_bot");
  EXPECT_EQ(findings[1].verdict, Verdict::kOk);
  EXPECT_EQ(findings[1].key, "TgChatId");
  EXPECT_EQ(findings[1].text, "the bot can reach the chat -100777: \"Backups\" (supergroup)");
  EXPECT_EQ(Methods(), (std::vector<std::string>{"getMe", "getChat"}));
  // The chat goes as a form field, as sendMessage's does.
  EXPECT_NE(api->Record(2, ".json").find("\"chat_id\": \"-100777\""), std::string::npos);
}

TEST_F(TelegramCheckTest, TestMessageGoesOnlyWithTheFlag) {
  StartApi();
  const Findings findings = Check(kToken, "@ops", true);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[1].text, "the bot can reach the chat @ops: \"Ops\" (channel)");
  EXPECT_EQ(findings[2].verdict, Verdict::kOk);
  EXPECT_EQ(findings[2].text, "a test message was sent to the chat @ops");
  EXPECT_EQ(Methods(), (std::vector<std::string>{"getMe", "getChat", "sendMessage"}));
  EXPECT_NE(api->Record(3, ".json")
                .find("\"text\": \"This is a test message from backup-check. The backups of the "
                      "database Sales and the alerts of failed runs come to this chat.\""),
            std::string::npos)
      << api->Record(3, ".json");
}

struct RefusalCase {
  const char* name;
  std::string token;
  std::string chatId;
  std::vector<std::string> serverArguments;
  std::vector<Verdict> verdicts;
  std::string lastKey;
  std::string lastText;
  std::vector<std::string> methods;  // asked of the stand-in
  // A finding before the test kept it back: a last warning says it was not
  // sent. Otherwise the test's own refusal is the last finding.
  bool keptBack = true;
};

// A failing case is shown by its name: its fields hold tokens.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class TelegramRefusal : public TelegramCheckTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

// A test message is asked for every time, and never sent after a refusal:
// a last warning says so.
TEST_P(TelegramRefusal, IsAProblem) {
  StartApi(GetParam().serverArguments);
  Findings findings = Check(GetParam().token, GetParam().chatId, true);
  if (GetParam().keptBack) {
    ASSERT_GE(findings.size(), 2u);
    EXPECT_EQ(findings.back().verdict, Verdict::kWarning);
    EXPECT_EQ(findings.back().key, "TgChatId");
    EXPECT_TRUE(findings.back().text.starts_with("the test message was not sent: "))
        << findings.back().text;
    findings.pop_back();
  }
  std::vector<Verdict> verdicts;
  for (const Finding& finding : findings) verdicts.push_back(finding.verdict);
  EXPECT_EQ(verdicts, GetParam().verdicts);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.back().key, GetParam().lastKey);
  EXPECT_EQ(findings.back().text, GetParam().lastText);
  EXPECT_EQ(Methods(), GetParam().methods);
}

using enum Verdict;

INSTANTIATE_TEST_SUITE_P(
    Telegram, TelegramRefusal,
    ::testing::Values(
        RefusalCase{"WrongToken",
                    kWrongToken,
                    "-100777",
                    {},
                    {kProblem},
                    "TgBotToken",
                    "the Bot API refused the bot token (getMe: HTTP status 401 (Unauthorized)): "
                    "copy the token that @BotFather gave for the bot into TgBotToken",
                    {"getMe"}},
        RefusalCase{"UnknownChat",
                    kToken,
                    "-100778",
                    {},
                    {kOk, kProblem},
                    "TgChatId",
                    "the Bot API knows no chat -100778 for this bot (getChat: HTTP status 400 "
                    "(Bad Request: chat not found)): add the bot to the group or channel, and "
                    "write TgChatId as getUpdates shows it (a group's number is negative) or as "
                    "@channelname",
                    {"getMe", "getChat"}},
        RefusalCase{"TestMessageRefused",
                    kToken,
                    "-100777",
                    {"--too-many", "1"},
                    {kOk, kOk, kProblem},
                    "TgChatId",
                    "the test message was refused: sendMessage: HTTP status 429",
                    {"getMe", "getChat", "sendMessage"},
                    false},
        RefusalCase{"TokenOfAnotherForm",
                    "4242:AAE/../getUpdates?x=",
                    "-100777",
                    {},
                    {kProblem},
                    "TgBotToken",
                    "TgBotToken is not of a bot token's form (the bot's number, \":\", then "
                    "letters, digits, \"_\" and \"-\"): copy it again from @BotFather, without "
                    "spaces",
                    {}},
        // A link is what a chat's page shows, not what the Bot API takes.
        RefusalCase{"ChatIdIsALink",
                    kToken,
                    "https://t.me/nightly_ops",
                    {},
                    {kProblem},
                    "TgChatId",
                    "TgChatId is a link: write the chat as @nightly_ops (or its number as "
                    "getUpdates shows it)",
                    {}},
        RefusalCase{"ChatIdIsAnInviteLink",
                    kToken,
                    "t.me/+AbCdEf012",
                    {},
                    {kProblem},
                    "TgChatId",
                    "TgChatId is an invite link, which names no chat for the Bot API: write the "
                    "chat's number as getUpdates shows it (a group's is negative)",
                    {}},
        RefusalCase{"NothingSet",
                    "",
                    "",
                    {},
                    {kProblem, kProblem},
                    "TgChatId",
                    "TgChatId is not set: write the chat's number as getUpdates shows it, or "
                    "@channelname",
                    {}}),
    testing::CaseName());

// The API's address names the port to open; the token, which the request's
// address holds, stays out. The test asked for is said not to be sent.
TEST_F(TelegramCheckTest, DeadApiIsAProblemNamingTheApiWithoutTheToken) {
  // The discard port: nothing listens there.
  const Findings findings = Check(kToken, "-100777", true, "http://127.0.0.1:9");
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].verdict, Verdict::kProblem);
  EXPECT_EQ(findings[0].text,
            "the Bot API at http://127.0.0.1:9 did not answer: curl_easy_perform: Couldn't "
            "connect to server; check that a firewall lets this computer reach port 9 there, the "
            "proxy (http_proxy) if the network needs one, and the address itself");
  EXPECT_EQ(findings[1].verdict, Verdict::kWarning);
  EXPECT_EQ(findings[1].text, "the test message was not sent: the Bot API did not answer (above)");
}

TEST_F(TelegramCheckTest, StalledApiIsAProblemWithinTheLimits) {
  StartApi({"--stall"});
  const Findings findings = Check(kToken, "-100777", true);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].verdict, Verdict::kProblem);
  EXPECT_NE(findings[0].text.find("Timeout was reached"), std::string::npos) << findings[0].text;
}

}  // namespace
}  // namespace backup
