#include "distribution/storage/xml_element.h"

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace backup {
namespace {

// The five entities of XML, and numeric character references of ASCII,
// as S3 writes them in a Message; anything else is kept as it is.
std::string Decoded(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string decoded;
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    if (text[at] == '&') {
      for (const auto& [entity, character] : kEntities) {
        if (text.substr(at, entity.size()) == entity) {
          decoded += character;
          at += entity.size();
          replaced = true;
          break;
        }
      }
      const std::size_t end = text.find(';', at);
      if (!replaced && text.substr(at, 2) == "&#" && end != std::string_view::npos &&
          end - at <= 6) {
        const std::string_view digits = text.substr(at + 2, end - at - 2);
        int value = 0;
        bool number = !digits.empty();
        for (char c : digits) {
          if (c < '0' || c > '9') number = false;
          value = value * 10 + (c - '0');
        }
        if (number && value > 0 && value < 128) {
          decoded += static_cast<char>(value);
          at = end + 1;
          replaced = true;
        }
      }
    }
    if (!replaced) decoded += text[at++];
  }
  return decoded;
}

}  // namespace

std::string ServiceWords(std::string_view text) {
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::string piece(1, text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      piece = std::string("\\x") + LowerHexDigit(byte >> 4) + LowerHexDigit(byte);
    }
    if (line.size() + piece.size() > kServiceWordsBytes) {
      std::size_t end = std::min(line.size(), kServiceWordsBytes - kEllipsis.size());
      while (end > 0 && end < line.size() && IsUtf8Continuation(line[end])) --end;
      line.resize(end);
      return line + std::string(kEllipsis);
    }
    line += piece;
  }
  return line;
}

std::string XmlElementText(std::string_view document, std::string_view name) {
  std::string open = "<";
  open.append(name).append(">");
  const std::size_t start = document.find(open);
  if (start == std::string_view::npos) return "";
  const std::size_t textStart = start + open.size();
  std::string close = "</";
  close.append(name).append(">");
  const std::size_t end = document.find(close, textStart);
  if (end == std::string_view::npos) return "";
  return Decoded(document.substr(textStart, end - textStart));
}

}  // namespace backup
