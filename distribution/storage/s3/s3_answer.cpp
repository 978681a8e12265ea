#include "distribution/storage/s3/s3_answer.h"

#include "platform/text/ascii.h"

namespace backup {

std::string S3Refusal(const TransferAnswer& answer) {
  std::string text = "S3 answered " + std::to_string(answer.status);
  const std::string code = ServiceWords(XmlElementText(answer.body, "Code"));
  const std::string message = ServiceWords(XmlElementText(answer.body, "Message"));
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace backup
