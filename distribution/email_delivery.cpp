#include "distribution/email_delivery.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

#include "distribution/attachment_stream.h"
#include "distribution/mail_address.h"
#include "distribution/mail_message.h"
#include "distribution/smtp_message.h"
#include "platform/failure.h"

namespace backup {
namespace {

constexpr const char* kBody = "Please find the database backup attached.\r\n";
constexpr const char* kBodyType = "text/plain; charset=UTF-8";
constexpr const char* kArchiveType = "application/zip";

std::uint64_t RandomNumber() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

SmtpLimits SmtpLimits::WaitingAtMost(long seconds) const {
  if (seconds <= 0) return *this;
  SmtpLimits capped = *this;
  capped.connectSeconds = std::min(connectSeconds, seconds);
  capped.responseSeconds = std::min(responseSeconds, seconds);
  capped.lowSpeedSeconds = std::min(lowSpeedSeconds, seconds);
  return capped;
}

void SendGmail(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
               const std::string& archiveLabel, const SmtpEndpoint& endpoint) {
  std::optional<SmtpMessage> message;
  AttemptIgnoringFailure([&] { message.emplace(); });
  if (!message) return;

  const std::string& user = settings.Item("GmailUser");
  const std::string sender = MailboxAddress(user).value_or("");
  const auto now = std::chrono::system_clock::now();
  // The header fields, the text, the attachment (the archive is opened
  // here), the transport, then the send: each step that fails is skipped and
  // the next one still runs, so the mail goes out with what could be made.
  AttemptIgnoringFailure([&] {
    // Without a random number the time alone still makes the Message-ID.
    std::uint64_t random = 0;
    AttemptIgnoringFailure([&] { random = RandomNumber(); });
    message->SetHeaders(MailHeaderLines({.from = user,
                                         .to = settings.Item("GmailTo"),
                                         .subject = "Database Backup - " + archiveLabel,
                                         .date = now,
                                         .messageId = MessageId(sender, now, random)}));
  });
  AttemptIgnoringFailure([&] { message->AddText(kBody, kBodyType); });
  AttemptIgnoringFailure([&] {
    message->AddAttachment(std::make_unique<AttachmentStream>(platform, zipPath), kArchiveType,
                           AttachmentDisposition(AttachmentName(zipPath)));
  });
  AttemptIgnoringFailure([&] {
    message->SetTransport(endpoint, user, settings.Item("GmailAppPass"), sender,
                          RecipientAddresses(settings.Item("GmailTo")));
  });
  AttemptIgnoringFailure([&] { message->Send(); });
}

}  // namespace backup
