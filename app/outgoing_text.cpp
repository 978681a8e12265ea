#include "app/outgoing_text.h"

#include <algorithm>

#include "distribution/destinations.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"
#include "settings/secret_settings.h"

namespace backup {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr std::string_view kErrorPrefix = "Error: ";

std::string_view WithoutLineEnds(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

void AppendEscaped(std::string& out, const char* prefix, char32_t codePoint, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += LowerHexDigit(codePoint >> shift);
  }
}

}  // namespace

std::string PrintableUtf8(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto [length, codePoint] = DecodeUtf8Character(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD, for the one byte
      text.remove_prefix(1);
      continue;
    }
    const bool keptControl =
        codePoint == '\t' || (lines && (codePoint == '\n' || codePoint == '\r'));
    if ((codePoint < 0x20 && !keptControl) || codePoint == 0x7F) {
      AppendEscaped(out, "\\x", codePoint, 2);
    } else if (codePoint >= 0x80 && codePoint <= 0x9F) {
      // C1 controls: 0x9B alone starts an escape sequence on some terminals.
      AppendEscaped(out, "\\u", codePoint, 4);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string CutToUtf16Units(std::string_view text, std::size_t units) {
  const auto unitsOf = [](unsigned char lead) { return lead >= 0xF0 ? 2u : 1u; };
  std::size_t total = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsUtf8Continuation(byte)) total += unitsOf(byte);
  }
  if (total <= units) return std::string(text);
  // Room for the ellipsis, one unit.
  std::size_t counted = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = unitsOf(static_cast<unsigned char>(text[end]));
    if (counted + next > units - 1) break;
    counted += next;
    ++end;
    while (end < text.size() && IsUtf8Continuation(text[end])) ++end;
  }
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

std::string CutToBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = bytes - kEllipsis.size();
  while (end > 0 && IsUtf8Continuation(text[end])) --end;
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

std::string ToolOutputTail(std::string_view output) {
  output = WithoutLineEnds(output);
  if (output.size() <= kToolOutputTailBytes) return std::string(output);
  std::string_view tail = output.substr(output.size() - kToolOutputTailBytes);
  const std::size_t lineEnd = tail.find_first_of("\r\n");
  if (lineEnd != std::string_view::npos) {
    tail.remove_prefix(lineEnd);
  } else {
    while (!tail.empty() && IsUtf8Continuation(tail.front())) {
      tail.remove_prefix(1);
    }
  }
  return std::string(WithoutLineEnds(tail));
}

OutgoingText::OutgoingText(const SettingsStore& settings)
    : secrets_(SecretValues(settings, KnownSettingsKeys())),
      keyWithLineFeed_(KeyWithLineFeed(settings).value_or("")) {}

// A letter or digit of any script: a byte of a UTF-8 character beyond ASCII
// counts as one.
bool IsWordCharacter(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Whether the `length` bytes at `at` stand whole: no letter or digit right
// before or after them.
bool StandsWhole(std::string_view text, std::size_t at, std::size_t length) {
  return (at == 0 || !IsWordCharacter(text[at - 1])) &&
         (at + length == text.size() || !IsWordCharacter(text[at + length]));
}

std::string OutgoingText::Masked(std::string_view text) const {
  std::string masked(text);
  for (const std::string& secret : secrets_) {
    const auto characters =
        std::count_if(secret.begin(), secret.end(), [](char c) { return !IsUtf8Continuation(c); });
    const bool anywhere = static_cast<std::size_t>(characters) >= kSecretMaskedInsideWords;
    for (std::size_t at = masked.find(secret); at != std::string::npos;
         at = masked.find(secret, at)) {
      if (anywhere || StandsWhole(masked, at, secret.size())) {
        masked.replace(at, secret.size(), kSecretMask);
        at += kSecretMask.size();
      } else {
        ++at;
      }
    }
  }
  return masked;
}

// Only a value read from a file with LF line ends brings a line feed into
// a message or a reason: it would show the rest of that file. Nothing when
// no value holds one, or the text has none.
std::optional<std::string> OutgoingText::LineFeedCause(std::string_view masked) const {
  if (keyWithLineFeed_.empty() || masked.find('\n') == std::string_view::npos) return std::nullopt;
  return backup::LineFeedCause(keyWithLineFeed_);
}

std::string OutgoingText::Message(std::string_view message) const {
  // The program's own messages are its words, which no secret changes; the
  // failure's text after "Error: " may echo a value.
  std::string masked(message);
  if (message.starts_with(kErrorPrefix)) {
    masked = std::string(kErrorPrefix) + Masked(message.substr(kErrorPrefix.size()));
  }
  if (std::optional<std::string> cause = LineFeedCause(masked)) {
    masked = std::string(kErrorPrefix) + *cause;
  }
  return CutToBytes(PrintableUtf8(masked, false), kMessageBytes);
}

std::string OutgoingText::Reason(std::string_view reason) const {
  std::string masked = Masked(reason);
  if (std::optional<std::string> cause = LineFeedCause(masked)) masked = *cause;
  return CutToBytes(PrintableUtf8(WithoutLineEnds(masked), true), kReasonBytes);
}

std::string OutgoingText::ToolOutput(std::string_view output) const {
  return ToolOutputTail(PrintableUtf8(Masked(output), true));
}

std::string OutgoingText::Line(std::string_view text) const {
  return PrintableUtf8(Masked(text), false);
}

std::string OutgoingText::AlertLine(std::string_view text) { return PrintableUtf8(text, false); }

std::string OutgoingText::AlertMailText(std::string_view text) { return PrintableUtf8(text, true); }

std::string OutgoingText::AlertTelegramText(std::string_view text) {
  return CutToUtf16Units(AlertMailText(text), kTelegramUnits);
}

}  // namespace backup
