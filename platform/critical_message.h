#pragma once

#include <string>
#include <string_view>

namespace backup {

// How a failure is told where a reader looks later, the same on every
// system: the message, then the lines of its details (what is known of the
// cause, then the failed tool's last output), each line of the details
// ended however the tool ended it (CR LF, CR or LF, see SplitOutputLines).

// For standard error: "Backup: <text>\n", then each line of the details
// indented by two spaces and ended by "\n".
std::string StandardErrorLines(std::string_view text, std::string_view details);

// For an event-log entry: the text, and when there are details an empty
// line and their lines, all ended by CR LF but the last.
std::string EventLogText(std::string_view text, std::string_view details);

}  // namespace backup
