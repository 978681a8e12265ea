#pragma once

#include <cstdint>
#include <string_view>

namespace backup {

inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The hexadecimal digit of the lowest four bits of `value`.
constexpr char LowerHexDigit(std::uint64_t value) { return kLowerHexDigits[value & 0xF]; }
constexpr char UpperHexDigit(std::uint64_t value) { return kUpperHexDigits[value & 0xF]; }

template <typename Char>
constexpr bool IsLowerHexDigit(Char c) {
  return (c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f'));
}

// The value of a hexadecimal digit in either case; -1 for any other
// character.
template <typename Char>
constexpr int HexDigitValue(Char c) {
  if (c >= Char('0') && c <= Char('9')) return static_cast<int>(c - Char('0'));
  if (c >= Char('a') && c <= Char('f')) return static_cast<int>(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F')) return static_cast<int>(c - Char('A')) + 10;
  return -1;
}

}  // namespace backup
