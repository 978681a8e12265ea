#include "platform/text_lines.h"

namespace backup {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      current += text[i];
      continue;
    }
    lines.push_back(std::move(current));
    current.clear();
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace backup
