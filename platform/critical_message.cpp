#include "platform/critical_message.h"

#include "platform/text_lines.h"

namespace backup {

std::string StandardErrorLines(std::string_view text, std::string_view details) {
  std::string lines = "Backup: ";
  lines += text;
  lines += '\n';
  for (const std::string& line : SplitOutputLines(details)) lines += "  " + line + "\n";
  return lines;
}

std::string EventLogText(std::string_view text, std::string_view details) {
  std::string entry(text);
  if (!details.empty()) entry += "\r\n";
  for (const std::string& line : SplitOutputLines(details)) entry += "\r\n" + line;
  return entry;
}

}  // namespace backup
