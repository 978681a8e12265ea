#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backup {

// A UTF-8 continuation byte (10xxxxxx) carries on the character before it;
// every other byte starts a character. Text is cut, counted and shortened
// only where a character starts.
constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
constexpr bool IsUtf8Continuation(char byte) {
  return IsUtf8Continuation(static_cast<unsigned char>(byte));
}

// The character that stands for one that cannot be written or read.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the code point in UTF-8; a surrogate or a value past U+10FFFF,
// which no UTF-8 text may hold, as U+FFFD.
inline void AppendUtf8(std::string& text, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  const auto byte = [&text](char32_t value) {
    text += static_cast<char>(static_cast<unsigned char>(value));
  };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// The well-formed UTF-8 character at the start of a text (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF): its length in
// bytes, 0 when the first byte starts none, and its code point.
struct Utf8Character {
  std::size_t length = 0;
  char32_t codePoint = 0;
};
constexpr Utf8Character DecodeUtf8Character(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  char32_t codePoint = 0;
  if (lead < 0x80) return {1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, codePoint = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(byte(i))) return {};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return {};
  }
  return {length, codePoint};
}

}  // namespace backup
