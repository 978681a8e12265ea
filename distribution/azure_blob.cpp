#include "distribution/azure_blob.h"

#include <array>
#include <cstdio>

#include "distribution/mail_encoding.h"
#include "platform/text/ascii.h"

namespace backup {
namespace {

// The text between <name> and </name> in an error document; empty when
// there is none.
std::string Element(std::string_view document, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = document.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + open.size();
  const std::size_t end = document.find(close, from);
  if (end == std::string_view::npos) return {};
  return std::string(document.substr(from, end - from));
}

// The first line of an element's text, its five XML entities read, without
// the lines Azure adds ("RequestId:...", "Time:...").
std::string FirstLine(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string line;
  for (std::size_t i = 0; i < text.size() && text[i] != '\n' && text[i] != '\r'; ++i) {
    bool entity = false;
    for (const auto& [name, character] : kEntities) {
      if (text.substr(i).starts_with(name)) {
        line += character;
        i += name.size() - 1;
        entity = true;
        break;
      }
    }
    if (!entity) line += static_cast<unsigned char>(text[i]) < ' ' ? ' ' : text[i];
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

TransferRequest AzureRequest(std::string method, std::string url,
                             std::vector<std::string> headers) {
  TransferRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.push_back("x-ms-version: " + std::string(kAzureVersion));
  return request;
}

std::string BlockId(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "block-%06zu", index);
  return Base64(name);
}

std::string BlockListBody(std::size_t count) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BlockList>\n";
  for (std::size_t i = 0; i < count; ++i) {
    body += "  <Uncommitted>" + BlockId(i) + "</Uncommitted>\n";
  }
  return body + "</BlockList>\n";
}

std::optional<std::string> AnswerHeader(const TransferAnswer& answer, std::string_view name) {
  const std::string wanted = AsciiLowerCase(name);
  for (const std::string& header : answer.headers) {
    const std::size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    if (AsciiLowerCase(Trimmed(std::string_view(header).substr(0, colon))) == wanted) {
      return std::string(Trimmed(std::string_view(header).substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::string AzureRefusal(const TransferAnswer& answer) {
  std::string code = AnswerHeader(answer, "x-ms-error-code").value_or("");
  if (code.empty()) code = FirstLine(Element(answer.body, "Code"));
  const std::string message = FirstLine(Element(answer.body, "Message"));
  std::string text = std::to_string(answer.status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

std::optional<std::chrono::sys_seconds> ReadHttpDate(std::string_view text) {
  using namespace std::chrono;
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Sat, 19 Dec 2026 10:45:00 GMT": fixed columns.
  text = Trimmed(text);
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return {};
  const auto number = [&](std::size_t at, std::size_t count) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!IsAsciiDigit(text[i])) return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  unsigned monthNumber = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (text.substr(8, 3) == kMonths[i]) monthNumber = i + 1;
  }
  const int dayNumber = number(5, 2), yearNumber = number(12, 4), hour = number(17, 2),
            minute = number(20, 2), second = number(23, 2);
  if (monthNumber == 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':' || dayNumber < 0 || yearNumber < 0 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return {};
  }
  const year_month_day date{year{yearNumber}, month{monthNumber},
                            day{static_cast<unsigned>(dayNumber)}};
  if (!date.ok()) return {};
  return sys_seconds{sys_days{date}} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace backup
