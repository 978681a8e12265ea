// SendGmail against tests/servers/smtp_server.py: a real SMTP server with
// implicit TLS and AUTH on loopback, reached as "localhost". The archive
// lives in the fake platform, so each test decides its bytes and how reading
// it goes.
#include "distribution/mail/email_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <regex>

#include "distribution/curl_global.h"
#include "tests/distribution/failing_read_platform.h"
#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"
#include "tests/support/test_servers.h"

namespace backup {
namespace {
namespace fs = std::filesystem;

using testing::CaseName;
using testing::MimeEntity;
using testing::SmtpTestServer;
using testing::TestCertificate;

// libcurl's process-wide set-up, as the program makes it at its start.
class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_ = std::make_unique<CurlGlobal>(); }
  void TearDown() override { curl_.reset(); }

 private:
  std::unique_ptr<CurlGlobal> curl_;
};
::testing::Environment* const kCurl = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

constexpr const char* kUser = "backup.bot@example.com";
constexpr const char* kPassword = "app-pass-for-tests";
constexpr const char* kZip = "D:\\Backup\\Sales_Mon.zip";
const std::string kTo =
    "ops@example.org; \"Doe, John\" <john.doe@example.org>, Desk <desk@example.net>";

// Every byte value, then a pattern, so that any byte the encoding mishandles
// shows.
std::string SampleArchive() {
  std::string bytes = "PK\x03\x04";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  return bytes + "\r\n.\r\n";
}

// The length of the longest of the CR LF ended lines of `text`.
std::size_t LongestLine(std::string_view text) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find("\r\n", start), text.size());
    longest = std::max(longest, end - start);
    start = end + 2;
  }
  return longest;
}

class EmailDeliveryTest : public ::testing::Test {
 public:  // the table of refused sends below arranges its cases on it
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder = fs::path(BACKUP_MAIL_TEST_DIR) / name;
    fs::remove_all(folder);
    certificate = testing::MakeCertificate(folder / "tls", "localhost");
    StartServer(certificate);
    settings.Store("GmailUser", kUser);
    settings.Store("GmailAppPass", kPassword);
    settings.Store("GmailTo", kTo);
    archive = SampleArchive();
    platform.AddFile(kZip, archive);
  }

  void TearDown() override {
    server.reset();
    // A failed test's folder stays for a look at what the server took.
    if (!HasFailure()) fs::remove_all(folder);
  }

  void StartServer(const TestCertificate& serverCertificate, const std::string& user = kUser) {
    server.reset();
    fs::remove_all(folder / "server");
    server =
        std::make_unique<SmtpTestServer>(folder / "server", serverCertificate, user, kPassword);
    endpoint = {server->Url(), certificate.certificate.string(), SmtpLimits{}};
  }

  CopyOutcome Send(const std::string& zipPath = kZip, const std::string& label = "Sales_Mon") {
    return SendGmail(platform, settings, zipPath, label, endpoint);
  }

  // The one message the server took.
  MimeEntity Received() {
    EXPECT_EQ(server->MessageCount(), 1);
    return testing::ParseEntity(server->Message(1));
  }

  fs::path folder;
  TestCertificate certificate;
  std::unique_ptr<SmtpTestServer> server;
  SmtpEndpoint endpoint;
  testing::FailingReadPlatform platform;
  SettingsStore settings;
  std::string archive;
};

TEST_F(EmailDeliveryTest, MessageCarriesTheArchiveToEveryRecipient) {
  EXPECT_EQ(Send().failure, std::nullopt);
  ASSERT_EQ(server->MessageCount(), 1);
  EXPECT_EQ(server->Envelope(1),
            "{\"mail_from\": \"backup.bot@example.com\", \"rcpt_tos\": [\"ops@example.org\", "
            "\"john.doe@example.org\", \"desk@example.net\"]}");

  const MimeEntity message = Received();
  EXPECT_EQ(message.Values("From"), std::vector<std::string>{kUser});
  EXPECT_EQ(message.Values("To"), std::vector<std::string>{kTo});
  EXPECT_EQ(message.Values("Subject"), std::vector<std::string>{"Database Backup - Sales_Mon"});
  EXPECT_TRUE(std::regex_match(
      message.Value("Date"),
      std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
                 "Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000")))
      << message.Value("Date");
  EXPECT_TRUE(std::regex_match(message.Value("Message-ID"),
                               std::regex("<\\d+\\.[0-9a-f]{16}@example\\.com>")))
      << message.Value("Message-ID");
  // libcurl adds MIME-Version itself; a second one would make the message
  // malformed.
  EXPECT_EQ(message.Values("MIME-Version"), std::vector<std::string>{"1.0"});
  EXPECT_EQ(message.Value("Content-Type").rfind("multipart/mixed;", 0), 0u);

  const std::vector<MimeEntity> parts = testing::MultipartParts(message);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].Value("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(parts[0].Value("Content-Transfer-Encoding"), "7bit");
  EXPECT_EQ(parts[0].Value("Content-Disposition"), "");
  EXPECT_EQ(parts[0].body, "Please find the database backup attached.\r\n");
  EXPECT_EQ(parts[1].Value("Content-Type"), "application/zip");
  EXPECT_EQ(parts[1].Values("Content-Transfer-Encoding"), std::vector<std::string>{"base64"});
  EXPECT_EQ(parts[1].Value("Content-Disposition"), "attachment; filename=\"Sales_Mon.zip\"");
  // RFC 2045 allows 76 characters a line.
  EXPECT_EQ(LongestLine(parts[1].body), 76u);
  const std::optional<std::string> attachment = testing::DecodeBase64(parts[1].body);
  ASSERT_TRUE(attachment.has_value());
  EXPECT_EQ(attachment->size(), archive.size());
  EXPECT_TRUE(*attachment == archive) << "the attachment differs from the archive";
}

TEST_F(EmailDeliveryTest, ArchiveThatCannotBeOpenedLeavesTheMessageWithoutIt) {
  platform.FailOn("OpenForReading", kZip,
                  "CreateFile: The process cannot access the file because it is being used by "
                  "another process.");
  // The mail went, but the copy of the archive did not.
  EXPECT_EQ(Send().failure,
            "the archive could not be attached: CreateFile: The process cannot access the file "
            "because it is being used by another process.");
  const std::vector<MimeEntity> parts = testing::MultipartParts(Received());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].body, "Please find the database backup attached.\r\n");
}

TEST_F(EmailDeliveryTest, NonAsciiNamesAreEncoded) {
  const std::string label = "Comptabilit\xC3\xA9_G\xC3\xA9n\xC3\xA9rale_Mon";
  const std::string zip = "D:\\Backup\\" + label + ".zip";
  platform.AddFile(zip, archive);
  Send(zip, label);
  const MimeEntity message = Received();
  const std::string subject = message.Value("Subject");
  EXPECT_EQ(subject.rfind("=?UTF-8?B?", 0), 0u) << subject;
  EXPECT_EQ(testing::DecodeEncodedWords(subject), "Database Backup - " + label) << subject;
  const std::vector<MimeEntity> parts = testing::MultipartParts(message);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].Value("Content-Disposition"),
            "attachment; filename*=UTF-8''Comptabilit%C3%A9_G%C3%A9n%C3%A9rale_Mon.zip");
}

TEST_F(EmailDeliveryTest, LineBreaksInSettingsInjectNoHeaderField) {
  settings.Store("GmailTo", "ops@example.org,\nBcc: spy@example.net");
  Send(kZip, "Sales\nBcc: spy@example.net");
  ASSERT_EQ(server->MessageCount(), 1);
  EXPECT_EQ(server->Envelope(1),
            "{\"mail_from\": \"backup.bot@example.com\", \"rcpt_tos\": [\"ops@example.org\"]}");
  const MimeEntity message = Received();
  EXPECT_EQ(message.Values("Bcc"), std::vector<std::string>{});
  EXPECT_EQ(message.Values("To"), std::vector<std::string>{});
  EXPECT_EQ(message.Values("Subject"), std::vector<std::string>{});
  EXPECT_EQ(message.Values("From"), std::vector<std::string>{kUser});
  EXPECT_EQ(testing::MultipartParts(message).size(), 2u);
}

TEST_F(EmailDeliveryTest, LargeArchiveArrivesWhole) {
  std::string large(40u << 20, '\0');
  std::mt19937 generator(7);
  for (char& byte : large) byte = static_cast<char>(generator() & 0xFF);
  platform.AddFile(kZip, large);
  Send();
  const std::vector<MimeEntity> parts = testing::MultipartParts(Received());
  ASSERT_EQ(parts.size(), 2u);
  const std::optional<std::string> attachment = testing::DecodeBase64(parts[1].body);
  ASSERT_TRUE(attachment.has_value());
  EXPECT_EQ(attachment->size(), large.size());
  EXPECT_TRUE(*attachment == large) << "the attachment differs from the archive";
}

// Ways a send goes wrong; in none of them may a message arrive, and
// SendGmail returns quietly, with what went wrong in its outcome.
struct RefusedCase {
  std::string name;
  std::function<void(EmailDeliveryTest&)> arrange;
  std::string reason;  // what the outcome's failure holds
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedSendTest : public EmailDeliveryTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSendTest, NothingArrivesAndNothingIsShown) {
  GetParam().arrange(*this);
  CopyOutcome outcome;
  EXPECT_NO_THROW(outcome = Send());
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_NE(outcome.failure->find(GetParam().reason), std::string::npos) << *outcome.failure;
  EXPECT_EQ(outcome.failure->find(kPassword), std::string::npos) << *outcome.failure;
  EXPECT_EQ(server->MessageCount(), 0);
  EXPECT_TRUE(platform.criticalMessages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RefusedSendTest,
    ::testing::Values(
        RefusedCase{"WrongPassword",
                    [](EmailDeliveryTest& test) { test.settings.Store("GmailAppPass", "wrong"); },
                    "the mail was not sent: curl_easy_perform: Login denied; the server's last "
                    "reply: 535 5.7.8 Authentication credentials invalid"},
        RefusedCase{"NoUsableRecipient",
                    [](EmailDeliveryTest& test) {
                      test.settings.Store("GmailTo", "Ops Desk <>; john doe@example.org");
                    },
                    "the mail could not be addressed: the message has no recipient"},
        RefusedCase{"NoSenderAddress",
                    [](EmailDeliveryTest& test) {
                      // The server takes the login; the envelope would have
                      // the null sender, which is for bounces only.
                      test.settings.Store("GmailUser", "Nightly Backup");
                      test.StartServer(test.certificate, "Nightly Backup");
                    },
                    "the mail could not be addressed: the message has no sender"},
        RefusedCase{"CertificateNotTrusted",
                    [](EmailDeliveryTest& test) { test.endpoint.caFile.clear(); },
                    "the mail was not sent: curl_easy_perform: SSL peer certificate or SSH remote "
                    "key was not OK"},
        RefusedCase{"CertificateForAnotherHost",
                    [](EmailDeliveryTest& test) {
                      // Trusted, but not issued to "localhost".
                      const TestCertificate other =
                          testing::MakeCertificate(test.folder / "tls", "elsewhere.example");
                      test.StartServer(other);
                      test.endpoint.caFile = other.certificate.string();
                    },
                    "the mail was not sent: curl_easy_perform: SSL peer certificate or SSH remote "
                    "key was not OK"},
        RefusedCase{"ServerUnreachable",
                    [](EmailDeliveryTest& test) {
                      // Nothing listens on port 1 of loopback.
                      test.endpoint.url = "smtps://localhost:1";
                    },
                    "the mail was not sent: curl_easy_perform: Couldn't connect to server"},
        RefusedCase{"ArchiveReadFailsWhileSending",
                    [](EmailDeliveryTest& test) { test.platform.FailReadingAfter(kZip, 3000); },
                    "the archive could not be read: ReadFile: The specified network name is no "
                    "longer available."},
        RefusedCase{"ArchiveEndsBeforeItsLength",
                    [](EmailDeliveryTest& test) { test.platform.files[kZip].length = 1u << 20; },
                    "the archive could not be read: D:\\Backup\\Sales_Mon.zip ended after 5265 "
                    "of its 1048576 bytes"}),
    CaseName());

}  // namespace
}  // namespace backup
