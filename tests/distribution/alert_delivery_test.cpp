// The alerts and the heartbeat request against the local stand-ins: the Bot
// API stand-in of tests/servers/telegram_server.py (which also takes plain
// GET requests, as a heartbeat service does) and the SMTPS server. libcurl's
// set-up is the one email_delivery_test.cpp makes for this program.
#include "distribution/mail/alert_mail.h"
#include "distribution/telegram/telegram_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"
#include "tests/support/test_folders.h"
#include "tests/support/test_servers.h"

namespace backup {
namespace {
namespace fs = std::filesystem;

using testing::TestServer;

class AlertDeliveryTest : public ::testing::Test {
 protected:
  void StartApi(const std::vector<std::string>& arguments = {}) {
    api = std::make_unique<TestServer>("telegram_server.py", folder / "api", 0, arguments);
  }
  std::string ApiBase() const { return "http://127.0.0.1:" + std::to_string(api->port()); }

  testing::TempFolder temp;
  const fs::path folder = temp.Path();
  std::unique_ptr<TestServer> api;
};

const std::string kText = "The backup of Umsätze on SQLSRV01 failed:\nDatabase backup failed.\n";

TEST_F(AlertDeliveryTest, TelegramAlertIsOneSendMessage) {
  StartApi();
  SendTelegramMessage(ApiBase(), "42:tok", "@ops", kText, HttpLimits{});
  ASSERT_EQ(api->RecordCount(), 1);
  const std::string record = api->Record(1, ".json");
  EXPECT_EQ(record.find("\"method\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"path\": \"/bot42:tok/sendMessage\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"chat_id\": \"@ops\""), std::string::npos) << record;
  // json.dump writes non-ASCII as \u escapes.
  EXPECT_NE(record.find("\"text\": \"The backup of Ums\\u00e4tze on SQLSRV01 failed:\\n"
                        "Database backup failed.\\n\""),
            std::string::npos)
      << record;
}

TEST_F(AlertDeliveryTest, RefusedTelegramAlertIsAFailure) {
  StartApi({"--too-many", "1"});
  EXPECT_THROW(SendTelegramMessage(ApiBase(), "42:tok", "@ops", kText, HttpLimits{}), Failure);
}

TEST_F(AlertDeliveryTest, HeartbeatIsAPlainGet) {
  StartApi();
  EXPECT_EQ(HttpRequest(ApiBase() + "/ping/abc/fail", {}, HttpLimits{}), 200);
  ASSERT_EQ(api->RecordCount(), 1);
  const std::string record = api->Record(1, ".json");
  EXPECT_NE(record.find("\"method\": \"GET\", \"path\": \"/ping/abc/fail\""), std::string::npos)
      << record;
}

TEST_F(AlertDeliveryTest, OnlyWebAddressesAreRequested) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "dict://127.0.0.1/x"}) {
    EXPECT_THROW(HttpRequest(url, {}, HttpLimits{}), Failure) << url;
  }
}

TEST_F(AlertDeliveryTest, FailureTextNeverHoldsTheAddress) {
  StartApi({"--stall"});
  try {
    HttpRequest(ApiBase() + "/bot42:secret-token/sendMessage", {}, HttpLimits{1, 1});
    ADD_FAILURE() << "a stalled server answered";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()).find("secret"), std::string::npos) << failure.what();
  }
}

struct DeadCase {
  const char* name;
  std::vector<std::string> serverArguments;  // empty: nothing listens
};

class DeadServiceTest : public AlertDeliveryTest, public ::testing::WithParamInterface<DeadCase> {};

// The request fails by the limits (1 s to connect, 2 s in all): a server
// that never answers holds it until the server ends, after the test's own
// time, and is still there when the request has failed.
TEST_P(DeadServiceTest, FailsByTheLimits) {
  std::string base = "http://127.0.0.1:9";  // the discard port: nothing listens there
  if (!GetParam().serverArguments.empty()) {
    StartApi(GetParam().serverArguments);
    base = ApiBase();
  }
  EXPECT_THROW(SendTelegramMessage(base, "42:tok", "@ops", kText, HttpLimits{1, 2}), Failure);
  if (api) {
    EXPECT_TRUE(api->Running());
  }
}

INSTANTIATE_TEST_SUITE_P(Alerts, DeadServiceTest,
                         ::testing::Values(DeadCase{"NothingListens", {}},
                                           DeadCase{"NeverAnswers", {"--stall"}}),
                         testing::CaseName());

TEST_F(AlertDeliveryTest, MailAlertIsTextOnlyInUtf8) {
  const testing::TestCertificate certificate =
      testing::MakeCertificate(folder / "tls", "localhost");
  testing::SmtpTestServer mail(folder / "mail", certificate, "bot@example.com", "pw");
  const MailAccount account{"bot@example.com", "pw", "ops@example.com"};
  SendAlertMail(account, "Backup failed: Umsätze on SQLSRV01", kText,
                {mail.Url(), certificate.certificate.string(), SmtpLimits{}});
  ASSERT_EQ(mail.MessageCount(), 1);
  const testing::MimeEntity message = testing::ParseEntity(mail.Message(1));
  EXPECT_EQ(testing::DecodeEncodedWords(message.Value("Subject")),
            "Backup failed: Umsätze on SQLSRV01");
  EXPECT_EQ(message.Value("To"), "ops@example.com");
  const std::vector<testing::MimeEntity> parts = testing::MultipartParts(message);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Value("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(parts[0].Value("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_TRUE(parts[0].Value("Content-Disposition").empty());
  std::string expected = kText;
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
    expected.insert(at, "\r");
  }
  EXPECT_EQ(testing::DecodeQuotedPrintable(parts[0].body).substr(0, expected.size()), expected);
}

TEST_F(AlertDeliveryTest, MailAlertToADeadServerIsAFailure) {
  const MailAccount account{"bot@example.com", "pw", "ops@example.com"};
  EXPECT_THROW(SendAlertMail(account, "s", kText, {"smtps://127.0.0.1:9", "", SmtpLimits{}}),
               Failure);
}

}  // namespace
}  // namespace backup
