#include "production/command_quoting.h"

#include <array>
#include <cstddef>

namespace backup {
namespace {

// open + text + close, with every `doubled` character inside written twice.
std::string Enclose(std::string_view text, char open, char close, char doubled) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += open;
  for (char c : text) {
    if (c == doubled) quoted += c;
    quoted += c;
  }
  quoted += close;
  return quoted;
}

}  // namespace

std::string QuoteSqlIdentifier(std::string_view name) { return Enclose(name, '[', ']', ']'); }

std::string QuoteSqlString(std::string_view text) { return Enclose(text, '\'', '\'', '\''); }

std::string QuotePowerShellString(std::string_view text) {
  // PowerShell ends a single-quoted string at any of these, in UTF-8; a
  // doubled one stands for itself.
  static constexpr std::array<std::string_view, 5> kQuotes = {
      "'",
      "\xE2\x80\x98",  // U+2018 left single quotation mark
      "\xE2\x80\x99",  // U+2019 right single quotation mark
      "\xE2\x80\x9A",  // U+201A single low-9 quotation mark
      "\xE2\x80\x9B",  // U+201B single high-reversed-9 quotation mark
  };
  std::string quoted = "'";
  quoted.reserve(text.size() + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view piece = text.substr(i, 1);
    for (std::string_view quote : kQuotes) {
      if (text.substr(i, quote.size()) == quote) {
        piece = quote;
        quoted += quote;
        break;
      }
    }
    quoted += piece;
    i += piece.size();
  }
  quoted += '\'';
  return quoted;
}

}  // namespace backup
