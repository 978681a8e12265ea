#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

// The header fields of the backup mail that come from the run.
struct MailFields {
  std::string from;
  std::string to;
  std::string subject;
  std::chrono::system_clock::time_point date;
  std::string messageId;  // with its "<" and ">"
};

// The message's header lines, without line ends: From, To, Subject, Date and
// Message-ID, in that order. From and To carry their values unchanged. A
// subject beyond printable ASCII goes as encoded-words, the second and later
// each on a folded line of its own (starting with a space). A field whose
// value holds a CR or an LF is left out: written, it would end the field and
// let the rest of the value stand as header fields of its own.
std::vector<std::string> MailHeaderLines(const MailFields& fields);

// An RFC 5322 date in UTC: "Thu, 01 Jan 1970 00:00:00 +0000".
std::string MailDate(std::chrono::system_clock::time_point time);

// A Message-ID unique to this message: the time and a random number, at the
// domain of the sender's address ("localhost" when it has no plain domain).
std::string MessageId(std::string_view senderAddress, std::chrono::system_clock::time_point time,
                      std::uint64_t random);

// The name a file goes by as an attachment: the last component of its
// Windows path text, what follows the last "\" or "/" (or a leading drive
// such as "D:"), so the name the file has on disk, ":" included.
std::string AttachmentName(std::string_view path);

// The Content-Disposition header line of an attachment named `name`: the
// name as a quoted string when it is printable ASCII, else as an RFC 2231
// extended value, which also holds control characters harmlessly.
std::string AttachmentDisposition(std::string_view name);

}  // namespace backup
