#include "distribution/mail/mail_address.h"

#include <algorithm>

namespace backup {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool IsUsableAddress(std::string_view address) {
  const auto at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '<' || c == '>';
  });
}

// Reads mailboxes off a text one at a time. Quoted strings and comments may
// hold any character, separators included; "\" takes the next character as
// it is inside both.
class MailboxReader {
 public:
  explicit MailboxReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return position_ >= text_.size(); }

  // The address of the mailbox that starts at the current position, which
  // then moves past the mailbox and its separator (when `separated`).
  std::optional<std::string> Next(bool separated) {
    std::string bare;
    std::string angle;
    bool sawAngle = false;
    bool usable = true;
    while (!AtEnd()) {
      const char c = text_[position_++];
      if (separated && (c == ',' || c == ';')) break;
      if (c == '"') {
        bare += '"';
        bare += QuotedRest();
      } else if (c == '(') {
        SkipCommentRest();
      } else if (c == '<') {
        // A second "<...>" in one mailbox leaves it ambiguous.
        usable = usable && !sawAngle;
        sawAngle = true;
        angle = AngleRest();
      } else {
        bare += c;
      }
    }
    const std::string_view address = Trimmed(sawAngle ? angle : bare);
    if (!usable || !IsUsableAddress(address)) return std::nullopt;
    return std::string(address);
  }

 private:
  // The rest of a quoted string after its opening quote, as written, up to
  // and with its closing quote.
  std::string_view QuotedRest() {
    const std::size_t start = position_;
    while (!AtEnd()) {
      const char c = text_[position_++];
      if (c == '"') break;
      if (c == '\\' && !AtEnd()) ++position_;
    }
    return text_.substr(start, position_ - start);
  }

  void SkipCommentRest() {
    for (int depth = 1; depth > 0 && !AtEnd();) {
      const char c = text_[position_++];
      if (c == '\\') {
        if (!AtEnd()) ++position_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
  }

  // The text up to the closing ">"; an unclosed "<" takes the rest.
  std::string AngleRest() {
    const auto end = text_.find('>', position_);
    std::string angle(text_.substr(position_, end - position_));
    position_ = end == std::string_view::npos ? text_.size() : end + 1;
    return angle;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<std::string> MailboxAddress(std::string_view mailbox) {
  return MailboxReader(mailbox).Next(false);
}

std::vector<std::string> RecipientAddresses(std::string_view toLine) {
  std::vector<std::string> addresses;
  MailboxReader reader(toLine);
  while (!reader.AtEnd()) {
    if (std::optional<std::string> address = reader.Next(true)) {
      addresses.push_back(std::move(*address));
    }
  }
  return addresses;
}

}  // namespace backup
