// POSIX only: telling the user: standard error and the terminal's bell.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/critical_message.h"
#include "platform/posix/handle.h"
#include "platform/posix/sigpipe_block.h"
#include "platform/system_platform.h"

namespace backup {

// One line on standard error, then the details on lines of their own, each
// indented by two spaces (StandardErrorLines), all in one write where the
// system takes it whole, so that lines of processes sharing the error
// output do not interleave.
void SystemPlatform::ShowCritical(const std::string& text, const std::string& details) {
  const std::string lines = StandardErrorLines(text, details);
  // Nothing is left to tell a failure of the error output to.
  WriteAll(STDERR_FILENO, lines.data(), lines.size());
}

// One write a line, as for the error output. A reader that has gone (the
// output piped into `head`) ends neither the line nor the program.
void SystemPlatform::WriteOutputLine(const std::string& line) {
  const std::string text = line + "\n";
  const SigpipeBlock quietPipe;
  WriteAll(STDOUT_FILENO, text.data(), text.size());
}

std::optional<int> SystemPlatform::OutputWidth() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
      size.ws_col == 0) {
    return std::nullopt;
  }
  return size.ws_col;
}

// On the controlling terminal, when there is one; never blocks or fails.
void SystemPlatform::Beep() {
  const UniqueFd terminal(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!terminal.IsOpen()) return;
  [[maybe_unused]] const ssize_t written = ::write(terminal.Get(), "\a", 1);
}

}  // namespace backup
