// Windows only: command lines.
#include "platform/win32/command_line.h"

namespace backup {

std::string QuoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are only special right before a quote: 2n of them there
    // read back as n, and 2n + 1 as n and a literal quote.
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows: the backslashes before it are doubled too.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string FlattenWindowsCommandLine(std::string_view program,
                                      const std::vector<std::string>& arguments) {
  std::string line;
  if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
    // Appended: GCC 12 at -O2 takes "\"" + std::string for an overlapping copy.
    line.append("\"").append(program).append("\"");
  } else {
    line = program;
  }
  for (const std::string& argument : arguments) {
    line += ' ';
    line += QuoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace backup
