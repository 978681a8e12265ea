#include "distribution/storage/azure/azure_blob.h"

#include <cstdio>

#include "distribution/mail_encoding.h"
#include "distribution/storage/xml_element.h"
#include "platform/text/ascii.h"

namespace backup {
namespace {

// The first line of an element's text, without the lines Azure adds
// ("RequestId:...", "Time:..."), as the service's words on one line.
std::string FirstLine(std::string_view text) {
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return ServiceWords(line);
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

std::string NewUploadMark() { return RandomMark(kUploadMarkLength); }

std::string BlockId(std::string_view mark, std::size_t index) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05zu", index % 100000);
  return Base64(std::string(mark) + digits);
}

std::string BlockListBody(std::string_view mark, std::size_t count) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BlockList>\n";
  for (std::size_t i = 0; i < count; ++i) {
    body += "  <Uncommitted>" + BlockId(mark, i) + "</Uncommitted>\n";
  }
  return body + "</BlockList>\n";
}

std::string AzureRefusal(const TransferAnswer& answer) {
  std::string code = ServiceWords(AnswerHeader(answer, "x-ms-error-code"));
  if (code.empty()) code = FirstLine(XmlElementText(answer.body, "Code"));
  const std::string message = FirstLine(XmlElementText(answer.body, "Message"));
  std::string text = std::to_string(answer.status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace backup
