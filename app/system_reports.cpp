#include "app/system_reports.h"

#include <utility>

#include "distribution/mail/alert_mail.h"
#include "distribution/telegram/telegram_message.h"
#include "platform/failure.h"

namespace backup {

SystemReports::SystemReports(ServiceAddresses addresses, SmtpLimits mailLimits,
                             HttpLimits webLimits)
    : addresses_(std::move(addresses)), webLimits_(webLimits) {
  addresses_.smtp.limits = mailLimits;
}

// Each report catches everything at its edge: a report that cannot be sent
// is dropped, and nothing of it reaches the run.

void SystemReports::SendTelegramAlert(const TelegramChat& chat, const std::string& text) noexcept {
  AttemptIgnoringFailure([&] {
    SendTelegramMessage(addresses_.telegramApi, chat.token, chat.chatId, text, webLimits_);
  });
}

void SystemReports::SendMailAlert(const MailAccount& account, const std::string& subject,
                                  const std::string& text) noexcept {
  AttemptIgnoringFailure([&] { SendAlertMail(account, subject, text, addresses_.smtp); });
}

void SystemReports::RequestHeartbeat(const std::string& url) noexcept {
  // Whatever the service answers, the program has done its part.
  AttemptIgnoringFailure([&] { HttpRequest(url, {}, webLimits_); });
}

}  // namespace backup
