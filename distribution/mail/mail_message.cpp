#include "distribution/mail/mail_message.h"

#include <algorithm>
#include <cstdio>

#include "distribution/mail_encoding.h"
#include "platform/failure.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/text/windows_path.h"

namespace backup {
namespace {

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string HeaderLine(std::string_view name, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    throw Failure(std::string(name) + ": the value holds a line break");
  }
  return std::string(name) + ": " + std::string(value);
}

void AddSubject(std::vector<std::string>& lines, std::string_view subject) {
  // The check comes first, so that a line break never hides in encoded text.
  std::string first = HeaderLine("Subject", subject);
  if (IsPrintableAscii(subject)) {
    lines.push_back(std::move(first));
    return;
  }
  const std::vector<std::string> words = EncodedWords(subject);
  lines.push_back("Subject: " + (words.empty() ? std::string() : words.front()));
  for (std::size_t i = 1; i < words.size(); ++i) lines.push_back(" " + words[i]);
}

bool IsPlainDomain(std::string_view domain) {
  return !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '.' || c == '-';
  });
}

}  // namespace

std::vector<std::string> MailHeaderLines(const MailFields& fields) {
  std::vector<std::string> lines;
  AttemptIgnoringFailure([&] { lines.push_back(HeaderLine("From", fields.from)); });
  AttemptIgnoringFailure([&] { lines.push_back(HeaderLine("To", fields.to)); });
  AttemptIgnoringFailure([&] { AddSubject(lines, fields.subject); });
  AttemptIgnoringFailure([&] { lines.push_back(HeaderLine("Date", MailDate(fields.date))); });
  AttemptIgnoringFailure([&] { lines.push_back(HeaderLine("Message-ID", fields.messageId)); });
  return lines;
}

std::string MailDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(floor<seconds>(time - day));
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d +0000",
                kDays[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string MessageId(std::string_view senderAddress, std::chrono::system_clock::time_point time,
                      std::uint64_t random) {
  const auto at = senderAddress.rfind('@');
  std::string_view domain = at == std::string_view::npos ? "" : senderAddress.substr(at + 1);
  if (!IsPlainDomain(domain)) domain = "localhost";
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  std::string hex(16, '0');
  for (std::size_t i = hex.size(); i-- > 0; random >>= 4) hex[i] = LowerHexDigit(random);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of
  // "+" that begins with a literal.
  std::string id = "<";
  id += std::to_string(seconds);
  id += '.';
  id += hex;
  id += '@';
  id += domain;
  id += '>';
  return id;
}

// Past a drive's "X:" a ":" belongs to the name: POSIX file names may hold
// one.
std::string AttachmentName(std::string_view path) { return std::string(WindowsFileName(path)); }

std::string AttachmentDisposition(std::string_view name) {
  if (!IsPrintableAscii(name)) {
    return "Content-Disposition: attachment; filename*=" + ExtendedParameterValue(name);
  }
  std::string line = "Content-Disposition: attachment; filename=\"";
  for (char c : name) {
    if (c == '\\' || c == '"') line += '\\';
    line += c;
  }
  return line + "\"";
}

}  // namespace backup
