#include "distribution/mail/mail_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/curl_handles.h"
#include "distribution/mail/alert_mail.h"
#include "distribution/mail/mail_address.h"
#include "settings/alert_recipients.h"

namespace backup {
namespace {

// How a login without a message went.
struct Probe {
  CURLcode code = CURLE_OK;
  std::string detail;     // libcurl's own words for a failure, when it has more
  bool loggedIn = false;  // the server confirmed the login (reply 235)
};

// Watches the server's replies for the one that confirms a login. Only what
// the server says is looked at: the client's own lines carry the login.
int WatchReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* probe) {
  if (type == CURLINFO_HEADER_IN && std::string_view(data, size).starts_with("235")) {
    static_cast<Probe*>(probe)->loggedIn = true;
  }
  return 0;
}

std::size_t DiscardReply(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Connects to the server as the mail stage does (TLS, the certificate and
// the host name checked), logs in, and asks for nothing but a NOOP: libcurl
// sends a custom SMTP command in place of HELP and, without a body, takes
// NOOP and RSET so. No mail is started.
Probe ProbeLogin(const SmtpEndpoint& endpoint, const std::string& user,
                 const std::string& password) {
  const CurlEasy easy(curl_easy_init());
  if (!easy) throw Failure("curl_easy_init: libcurl could not make a handle");
  Probe probe;
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  SetOption(handle, CURLOPT_ERRORBUFFER, error);
  SetOption(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  SetOption(handle, CURLOPT_URL, endpoint.url.c_str());
  SetOption(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  SetOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!endpoint.caFile.empty()) SetOption(handle, CURLOPT_CAINFO, endpoint.caFile.c_str());
  SetOption(handle, CURLOPT_USERNAME, user.c_str());
  SetOption(handle, CURLOPT_PASSWORD, password.c_str());
  SetOption(handle, CURLOPT_CUSTOMREQUEST, "NOOP");
  SetOption(handle, CURLOPT_NOBODY, 1L);
  SetOption(handle, CURLOPT_NOSIGNAL, 1L);
  SetOption(handle, CURLOPT_CONNECTTIMEOUT, endpoint.limits.connectSeconds);
  SetOption(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, endpoint.limits.responseSeconds);
  SetOption(handle, CURLOPT_TIMEOUT, endpoint.limits.totalSeconds);
  SetOption(handle, CURLOPT_WRITEFUNCTION, DiscardReply);
  SetOption(handle, CURLOPT_DEBUGFUNCTION, WatchReplies);
  SetOption(handle, CURLOPT_DEBUGDATA, &probe);
  SetOption(handle, CURLOPT_VERBOSE, 1L);
  probe.code = curl_easy_perform(handle);
  if (probe.code != CURLE_OK) probe.detail = error;
  return probe;
}

std::string Reason(const Probe& probe) {
  std::string reason = curl_easy_strerror(probe.code);
  if (!probe.detail.empty() && probe.detail != reason) reason += " (" + probe.detail + ")";
  return reason;
}

bool IsTlsFailure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
         code == CURLE_SSL_CACERT_BADFILE || code == CURLE_USE_SSL_FAILED ||
         code == CURLE_SSL_ISSUER_ERROR;
}

Finding Judge(const Probe& probe, const SmtpEndpoint& endpoint, const std::string& user) {
  const std::string server = Quoted(endpoint.url);
  if (probe.code == CURLE_LOGIN_DENIED) {
    return MakeFinding(
        Verdict::kProblem, "GmailAppPass",
        "the mail server " + server + " refused the login of " + Quoted(user) + ": " +
            Reason(probe) +
            "; GmailAppPass must be an app password of that account (Google Account > "
            "Security > App passwords)");
  }
  if (IsTlsFailure(probe.code)) {
    return MakeFinding(
        Verdict::kProblem, "",
        "no trusted TLS connection to the mail server " + server + ": " + Reason(probe) +
            "; the login was not sent (check the machine's certificate store and clock, "
            "and any proxy that intercepts TLS)");
  }
  if (probe.code != CURLE_OK) {
    return MakeFinding(
        Verdict::kProblem, "",
        "the mail server " + server + " could not be reached: " + Reason(probe) +
            "; check the network, the firewall (port 465 outwards) and smtps_proxy or "
            "all_proxy");
  }
  if (!probe.loggedIn) {
    return MakeFinding(Verdict::kWarning, "GmailUser",
                       "the mail server " + server +
                           " took the connection without asking for a login, "
                           "so the login of " +
                           Quoted(user) + " was not tried");
  }
  return MakeFinding(Verdict::kOk, "GmailAppPass",
                     "the mail server " + server + " accepted the login of " + Quoted(user) +
                         " over TLS, its certificate checked");
}

// The keys the mail needs; each missing or unusable one is a problem.
Findings CheckKeys(const SettingsStore& settings) {
  Findings findings;
  const std::string& user = settings.Item("GmailUser");
  if (user.empty()) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "GmailUser",
                    "GmailUser is not set: write the Gmail address the mail goes from"));
  } else if (!MailboxAddress(user)) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "GmailUser",
                    "GmailUser " + Quoted(user) +
                        " is not a mail address: write the Gmail address the mail goes "
                        "from"));
  }
  if (settings.Item("GmailAppPass").empty()) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "GmailAppPass",
                    "GmailAppPass is not set: write an app password of the GmailUser "
                    "account"));
  }
  const std::string& to = settings.Item("GmailTo");
  const std::vector<std::string> recipients = RecipientAddresses(to);
  if (recipients.empty()) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "GmailTo",
                    (to.empty() ? std::string("GmailTo is not set")
                                : "GmailTo " + Quoted(to) + " holds no mail address") +
                        ": write the addresses the mail goes to, separated by commas"));
  } else {
    findings.push_back(MakeFinding(Verdict::kOk, "GmailTo",
                                   "the mail goes to " + std::to_string(recipients.size()) +
                                       (recipients.size() == 1 ? " address: " : " addresses: ") +
                                       to));
  }
  return findings;
}

bool HasProblem(const Findings& findings, const std::string& key) {
  for (const Finding& finding : findings) {
    if (finding.verdict == Verdict::kProblem && finding.key == key) return true;
  }
  return false;
}

constexpr const char* kTestSubject = "Backup: test mail from backup-check";

std::string TestText(const SettingsStore& settings) {
  return "This is a test mail from backup-check.\nThe backups of the database " +
         settings.Item("Database") + " and the alerts of failed runs are mailed to this address.\n";
}

}  // namespace

Findings CheckMail(const SettingsStore& settings, const SmtpEndpoint& endpoint, bool sendTestMail) {
  Findings findings;
  // A test asked for and not sent is told of, with the finding that kept it
  // back: the administrator would otherwise wait for a mail in vain.
  const auto notSent = [&](const std::string& why) {
    if (!sendTestMail) return;
    findings.push_back(
        MakeFinding(Verdict::kWarning, "GmailTo", "the test mail was not sent: " + why));
  };
  try {
    findings = CheckKeys(settings);
    if (HasProblem(findings, "GmailUser") || HasProblem(findings, "GmailAppPass")) {
      notSent("the account's settings are incomplete (above)");
      return findings;
    }
    const std::string& user = settings.Item("GmailUser");
    const Finding login =
        Judge(ProbeLogin(endpoint, user, settings.Item("GmailAppPass")), endpoint, user);
    findings.push_back(login);
    if (!sendTestMail) return findings;
    if (login.verdict != Verdict::kOk) {
      notSent("the mail server did not accept the login (above)");
      return findings;
    }
    if (HasProblem(findings, "GmailTo")) {
      notSent("GmailTo holds no address to send it to (above)");
      return findings;
    }
    try {
      const MailAccount account{user, settings.Item("GmailAppPass"), settings.Item("GmailTo")};
      SendAlertMail(account, kTestSubject, TestText(settings), endpoint);
      findings.push_back(MakeFinding(Verdict::kOk, "GmailTo",
                                     "a test mail was sent to " + settings.Item("GmailTo")));
    } catch (const std::exception& failure) {
      findings.push_back(
          MakeFinding(Verdict::kProblem, "GmailTo",
                      std::string("the test mail could not be sent: ") + failure.what()));
    }
  } catch (const std::exception& failure) {
    findings.push_back(MakeFinding(Verdict::kProblem, "",
                                   std::string("the mail check failed: ") + failure.what()));
  }
  return findings;
}

}  // namespace backup
