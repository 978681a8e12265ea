#include "production/tool_run.h"

#include <cstdint>

#include "platform/text/hex.h"

namespace backup {

std::string ExitStatusText(const std::string& tool, int status) {
  std::string text = tool + " ended with exit status " + std::to_string(status);
  // Only a Windows status can be negative: one with its top bit set, an
  // error code of the system's own such as 0xC0000005 (access violation).
  if (status < 0) {
    const auto code = static_cast<std::uint32_t>(status);
    text += " (0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += UpperHexDigit(code >> shift);
    text += ")";
  }
  return text;
}

std::optional<std::string> ToolRunFault(Platform& platform, const std::string& tool, int status,
                                        const std::string& path) {
  if (status != 0) return ExitStatusText(tool, status);
  if (!platform.FileExists(path)) {
    return tool + " ended with exit status 0, but there is no " + path;
  }
  if (platform.FileLength(path) == 0) return path + " is empty after " + tool + " ended";
  return std::nullopt;
}

}  // namespace backup
