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

std::string AzureRefusal(const TransferAnswer& answer) {
  std::string code = AnswerHeader(answer, "x-ms-error-code");
  if (code.empty()) code = FirstLine(Element(answer.body, "Code"));
  const std::string message = FirstLine(Element(answer.body, "Message"));
  std::string text = std::to_string(answer.status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace backup
