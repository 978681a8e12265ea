// The preflight's mail check against tests/servers/smtp_server.py, a real
// SMTP server with implicit TLS and AUTH on loopback, reached as
// "localhost". libcurl's set-up is the one email_delivery_test.cpp makes.
#include "distribution/mail/mail_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/received_mail.h"
#include "tests/support/test_folders.h"
#include "tests/support/test_servers.h"

namespace backup {
namespace {
namespace fs = std::filesystem;

using testing::SmtpTestServer;
using testing::TestCertificate;

constexpr const char* kUser = "backup.bot@example.com";
constexpr const char* kPassword = "app-pass-for-check";
constexpr const char* kWrongPassword = "wrong-pass";
constexpr const char* kTo = "ops@example.org, Desk <desk@example.net>";

class MailCheckTest : public ::testing::Test {
 public:  // the tables below arrange their cases on it
  MailCheckTest() {
    certificate = testing::MakeCertificate(folder / "tls", "localhost");
    StartServer(certificate);
    settings.Store("GmailUser", kUser);
    settings.Store("GmailAppPass", kPassword);
    settings.Store("GmailTo", kTo);
    settings.Store("Database", "Sales");
  }

  void StartServer(const TestCertificate& serverCertificate, const std::string& mode = "normal") {
    server.reset();
    fs::remove_all(folder / "server");
    server = std::make_unique<SmtpTestServer>(folder / "server", serverCertificate, kUser,
                                              kPassword, 0, mode);
    endpoint = {server->Url(), certificate.certificate.string(), SmtpLimits{}};
  }

  Findings Check(bool sendTestMail = false) {
    const Findings findings = CheckMail(settings, endpoint, sendTestMail);
    for (const Finding& finding : findings) {
      for (const std::string secret : {kPassword, kWrongPassword}) {
        EXPECT_EQ(finding.text.find(secret), std::string::npos) << finding.text;
      }
      EXPECT_EQ(finding.text.find('\n'), std::string::npos) << finding.text;
    }
    return findings;
  }

  // Kept when the test fails, for a look at what the server took.
  testing::TempFolder temp;
  const fs::path folder = temp.Path();
  TestCertificate certificate;
  std::unique_ptr<SmtpTestServer> server;
  SmtpEndpoint endpoint;
  SettingsStore settings;
};

TEST_F(MailCheckTest, AcceptedLoginSendsNothing) {
  const Findings findings = Check();
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].verdict, Verdict::kOk);
  EXPECT_EQ(findings[0].text,
            "the mail goes to 2 addresses: ops@example.org, Desk <desk@example.net>");
  EXPECT_EQ(findings[1].verdict, Verdict::kOk);
  EXPECT_EQ(findings[1].text, "the mail server \"" + server->Url() +
                                  "\" accepted the login of \"backup.bot@example.com\" over TLS, "
                                  "its certificate checked");
  EXPECT_EQ(server->MessageCount(), 0);
}

TEST_F(MailCheckTest, TestMailGoesOnlyWithTheFlag) {
  const Findings findings = Check(true);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[2].verdict, Verdict::kOk);
  EXPECT_EQ(findings[2].text, std::string("a test mail was sent to ") + kTo);
  // The server keeps a message before it confirms it.
  ASSERT_EQ(server->MessageCount(), 1);
  const testing::MimeEntity message = testing::ParseEntity(server->Message(1));
  EXPECT_EQ(message.Value("Subject"), "Backup: test mail from backup-check");
  EXPECT_EQ(message.Value("To"), kTo);
  const std::string envelope = server->Envelope(1);
  EXPECT_NE(envelope.find("\"rcpt_tos\": [\"ops@example.org\", \"desk@example.net\"]"),
            std::string::npos)
      << envelope;
}

TEST_F(MailCheckTest, ServerThatAsksForNoLoginIsAWarning) {
  StartServer(certificate, "no-auth");
  const Findings findings = Check(true);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[1].verdict, Verdict::kWarning);
  EXPECT_EQ(findings[1].text, "the mail server \"" + server->Url() +
                                  "\" took the connection without asking for a login, so the "
                                  "login of \"backup.bot@example.com\" was not tried");
  EXPECT_EQ(findings[2].text,
            "the test mail was not sent: the mail server did not accept the login (above)");
  EXPECT_EQ(server->MessageCount(), 0);
}

struct FailureCase {
  const char* name;
  std::function<void(MailCheckTest&)> arrange;
  Verdict verdict;
  std::string key;
  std::string textStart;  // the login finding's text begins so
  std::string reason;     // and holds libcurl's reason
};

void PrintTo(const FailureCase& shown, std::ostream* out) { *out << shown.name; }

class LoginFailure : public MailCheckTest, public ::testing::WithParamInterface<FailureCase> {};

// A test mail is never tried after the login finding; a last warning says
// it was not sent.
TEST_P(LoginFailure, IsAProblemWithLibcurlsReason) {
  GetParam().arrange(*this);
  const Findings findings = Check(true);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[2].verdict, Verdict::kWarning);
  EXPECT_EQ(findings[2].text,
            "the test mail was not sent: the mail server did not accept the login (above)");
  const Finding& login = findings[1];
  EXPECT_EQ(login.verdict, GetParam().verdict);
  EXPECT_EQ(login.key, GetParam().key);
  EXPECT_TRUE(login.text.starts_with(GetParam().textStart)) << login.text;
  EXPECT_NE(login.text.find(GetParam().reason), std::string::npos) << login.text;
  EXPECT_EQ(server->MessageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mail, LoginFailure,
    ::testing::Values(
        FailureCase{
            "WrongAppPassword",
            [](MailCheckTest& test) { test.settings.Store("GmailAppPass", kWrongPassword); },
            Verdict::kProblem, "GmailAppPass",
            "the mail server \"smtps://localhost:", "Login denied"},
        FailureCase{"CertificateOfNoTrustedAuthority",
                    [](MailCheckTest& test) { test.endpoint.caFile.clear(); }, Verdict::kProblem,
                    "", "no trusted TLS connection to the mail server \"smtps://localhost:",
                    "SSL peer certificate or SSH remote key was not OK"},
        FailureCase{"CertificateForAnotherHost",
                    [](MailCheckTest& test) {
                      const TestCertificate other =
                          testing::MakeCertificate(test.folder / "other", "elsewhere.example");
                      test.StartServer(other);
                      test.endpoint.caFile = other.certificate.string();
                    },
                    Verdict::kProblem, "",
                    "no trusted TLS connection to the mail server \"smtps://localhost:",
                    "SSL peer certificate or SSH remote key was not OK"},
        FailureCase{"NothingListens",
                    [](MailCheckTest& test) { test.endpoint.url = "smtps://localhost:1"; },
                    Verdict::kProblem, "",
                    "the mail server \"smtps://localhost:1\" could not be reached: ",
                    "Couldn't connect to server"},
        FailureCase{"ServerNeverAnswers",
                    [](MailCheckTest& test) {
                      test.StartServer(test.certificate, "mute");
                      test.endpoint.limits.connectSeconds = 1;
                      test.endpoint.limits.responseSeconds = 1;
                      test.endpoint.limits.totalSeconds = 2;
                    },
                    Verdict::kProblem, "",
                    "the mail server \"smtps://localhost:", "Timeout was reached"}),
    testing::CaseName());

struct KeysCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> problemKeys;  // in order
  bool loginTried;
};

void PrintTo(const KeysCase& shown, std::ostream* out) { *out << shown.name; }

class MailKeys : public MailCheckTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(MailKeys, NameWhatIsMissing) {
  for (const auto& [key, value] : GetParam().settings) settings.Store(key, value);
  const Findings findings = Check(true);
  std::vector<std::string> problems;
  bool loginTried = false;
  for (const Finding& finding : findings) {
    if (finding.verdict == Verdict::kProblem) problems.push_back(finding.key);
    loginTried = loginTried || finding.text.find("login") != std::string::npos;
  }
  EXPECT_EQ(problems, GetParam().problemKeys);
  EXPECT_EQ(loginTried, GetParam().loginTried);
  EXPECT_EQ(server->MessageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mail, MailKeys,
    ::testing::Values(
        KeysCase{"NoUser", {{"GmailUser", ""}}, {"GmailUser"}, false},
        KeysCase{"UserThatIsNoAddress", {{"GmailUser", "Nightly Backup"}}, {"GmailUser"}, false},
        KeysCase{"NoAppPassword", {{"GmailAppPass", ""}}, {"GmailAppPass"}, false},
        // The login is still worth knowing about.
        KeysCase{"NoRecipient", {{"GmailTo", ""}}, {"GmailTo"}, true},
        KeysCase{"RecipientsWithoutAnAddress", {{"GmailTo", "Ops Team; Desk"}}, {"GmailTo"}, true},
        KeysCase{"NothingSet",
                 {{"GmailUser", ""}, {"GmailAppPass", ""}, {"GmailTo", ""}},
                 {"GmailUser", "GmailAppPass", "GmailTo"},
                 false}),
    testing::CaseName());

}  // namespace
}  // namespace backup
