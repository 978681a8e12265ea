#include "distribution/mail/alert_mail.h"

#include <chrono>
#include <random>

#include "distribution/mail/mail_address.h"
#include "distribution/mail/mail_message.h"
#include "distribution/mail/smtp_message.h"

namespace backup {
namespace {

// Mail lines end in CR LF.
std::string WithCrLf(const std::string& text) {
  std::string mail;
  for (const char c : text) {
    if (c == '\n') mail += '\r';
    if (c != '\r') mail += c;
  }
  return mail;
}

}  // namespace

void SendAlertMail(const MailAccount& account, const std::string& subject, const std::string& text,
                   const SmtpEndpoint& endpoint) {
  const std::string& user = account.user;
  const std::string sender = MailboxAddress(user).value_or("");
  const auto now = std::chrono::system_clock::now();
  std::random_device random;
  SmtpMessage message;
  message.SetHeaders(MailHeaderLines({.from = user,
                                      .to = account.to,
                                      .subject = subject,
                                      .date = now,
                                      .messageId = MessageId(sender, now, random())}));
  message.AddUtf8Text(WithCrLf(text));
  message.SetTransport(endpoint, user, account.password, sender, RecipientAddresses(account.to));
  message.Send();
}

}  // namespace backup
