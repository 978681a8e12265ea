#pragma once

#include <string>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/text/hex.h"

namespace backup {

// The text with every byte but the unreserved ones of a URL (letters,
// digits, "-._~") written as "%" and two upper-case hexadecimal digits: a
// path segment or a query value that reads back as it was. With keepSlash
// "/" stays too, for a path of several segments.
inline std::string PercentEncoded(std::string_view text, bool keepSlash = false) {
  std::string encoded;
  for (const char c : text) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        (keepSlash && c == '/')) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += UpperHexDigit(byte >> 4);
      encoded += UpperHexDigit(byte);
    }
  }
  return encoded;
}

// The text with each "%" and two hexadecimal digits read as the byte they
// write; any other "%" stays as it is.
inline std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace backup
