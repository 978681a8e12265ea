#include "distribution/mail/email_delivery.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/mail/attachment_stream.h"
#include "distribution/mail/mail_address.h"
#include "distribution/mail/mail_message.h"
#include "distribution/mail/smtp_message.h"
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

CopyOutcome SendGmail(Platform& platform, const SettingsStore& settings, const std::string& zipPath,
                      const std::string& archiveLabel, const SmtpEndpoint& endpoint) {
  // Each step that fails is told here, and the next one still runs.
  std::vector<std::string> failed;
  const auto attempt = [&failed](std::string_view what, auto&& step) {
    try {
      step();
    } catch (const std::exception& failure) {
      failed.push_back(std::string(what) + ": " + failure.what());
    }
  };
  std::optional<SmtpMessage> message;
  attempt("the mail could not be made", [&] { message.emplace(); });
  if (!message) return CopyOutcome::Failed(failed.front());

  const std::string& user = settings.Item("GmailUser");
  const std::string sender = MailboxAddress(user).value_or("");
  const auto now = std::chrono::system_clock::now();
  // The header fields, the text, the attachment (the archive is opened
  // here), the transport, then the send: each step that fails is skipped and
  // the next one still runs, so the mail goes out with what could be made.
  attempt("the mail's header lines could not be made", [&] {
    // Without a random number the time alone still makes the Message-ID.
    std::uint64_t random = 0;
    AttemptIgnoringFailure([&] { random = RandomNumber(); });
    message->SetHeaders(MailHeaderLines({.from = user,
                                         .to = settings.Item("GmailTo"),
                                         .subject = "Database Backup - " + archiveLabel,
                                         .date = now,
                                         .messageId = MessageId(sender, now, random)}));
  });
  attempt("the mail's text could not be added", [&] { message->AddText(kBody, kBodyType); });
  attempt("the archive could not be attached", [&] {
    message->AddAttachment(std::make_unique<AttachmentStream>(platform, zipPath), kArchiveType,
                           AttachmentDisposition(AttachmentName(zipPath)));
  });
  bool addressed = false;
  attempt("the mail could not be addressed", [&] {
    message->SetTransport(endpoint, user, settings.Item("GmailAppPass"), sender,
                          RecipientAddresses(settings.Item("GmailTo")));
    addressed = true;
  });
  // Unaddressed, the send fails for that reason, which is told already.
  if (addressed) {
    attempt("the mail was not sent", [&] { message->Send(); });
  } else {
    AttemptIgnoringFailure([&] { message->Send(); });
  }
  if (failed.empty()) return {};
  std::string why = failed.front();
  for (std::size_t i = 1; i < failed.size(); ++i) why += "; " + failed[i];
  return CopyOutcome::Failed(std::move(why));
}

}  // namespace backup
