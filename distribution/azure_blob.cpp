/*
 * Builds the parts of Blob service requests that several callers share, and turns a refused answer
 * into one line of text. BlockId is the link between the upload of a block and BlockListBody: both
 * must name a block by the same index for the commit to find it.
 */
#include "distribution/azure_blob.h"

#include <cstdio>

#include "distribution/mail_encoding.h"
#include "distribution/xml_element.h"
#include "platform/text/ascii.h"

namespace backup {
namespace {

// The first line of an element's text, without the lines Azure adds
// ("RequestId:...", "Time:..."), control characters as spaces.
std::string FirstLine(std::string_view text) {
  std::string line;
  for (std::size_t i = 0; i < text.size() && text[i] != '\n' && text[i] != '\r'; ++i) {
    // The cast keeps UTF-8 bytes above 0x7F from counting as negative, which would turn them into
    // spaces.
    line += static_cast<unsigned char>(text[i]) < ' ' ? ' ' : text[i];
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
  // Index 7 gives "block-000007", 12 bytes, which Base64 turns into 16 characters without padding.
  // Six digits hold all indexes below kAzureBlocks.
  std::snprintf(name, sizeof name, "block-%06zu", index);
  return Base64(name);
}

std::string BlockListBody(std::size_t count) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BlockList>\n";
  // The order of the entries is the order of the bytes in the blob, so it must follow the index.
  for (std::size_t i = 0; i < count; ++i) {
    body += "  <Uncommitted>" + BlockId(i) + "</Uncommitted>\n";
  }
  return body + "</BlockList>\n";
}

std::string AzureRefusal(const TransferAnswer& answer) {
  std::string code = AnswerHeader(answer, "x-ms-error-code");
  // The body is searched for a code only when the header gave none.
  if (code.empty()) code = FirstLine(XmlElementText(answer.body, "Code"));
  const std::string message = FirstLine(XmlElementText(answer.body, "Message"));
  std::string text = std::to_string(answer.status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace backup
