// Windows only: telling the user about a failure, in the Application event
// log and, when someone can see it, in a message box; the beep.
#include "platform/win32/messages.h"

#include <string>

#include "platform/critical_message.h"
#include "platform/system_platform.h"
#include "platform/win32/api.h"
#include "platform/win32/text.h"

namespace backup {
namespace {

constexpr const wchar_t* kTitle = L"Backup";
// The event's number within the source; the entry's text is the message.
constexpr DWORD kFailureEvent = 1;

// An error entry from the source "Backup". The source needs no registration
// for the entry to be kept; without one the event viewer shows the text
// under a note that it has no description of event 1. Nothing is left to
// tell a failure of the log to.
void ReportToEventLog(const std::wstring& message) {
  const HANDLE source = ::RegisterEventSourceW(nullptr, kTitle);
  if (source == nullptr) return;
  const wchar_t* strings[] = {message.c_str()};
  ::ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kFailureEvent, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}

// A program started from a script with its standard error redirected
// (`backup.exe 2> night.log`) also leaves the message there, in the same
// lines as on other systems (StandardErrorLines). Started by Task Scheduler
// or from Explorer, a GUI program has no such handle and this writes
// nothing.
void WriteToStandardError(const std::string& text, const std::string& details) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string lines = StandardErrorLines(text, details);
  DWORD written = 0;
  ::WriteFile(error, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace

bool ProcessWindowStationIsVisible() {
  const HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Every failure leaves an entry in the event log, the message and after an
// empty line its details (EventLogText), so that its cause can be read
// later also when the box was seen and closed. The entry is written first:
// a box can wait for ever. Then, where someone can press it, a modal box
// with the stop icon and one OK button (style 16) shows the message alone,
// returning once OK is pressed; where no one could, this returns at once.
void SystemPlatform::ShowCritical(const std::string& text, const std::string& details) {
  WriteToStandardError(text, details);
  ReportToEventLog(Utf8ToWide(EventLogText(text, details)));
  if (ProcessWindowStationIsVisible()) {
    ::MessageBoxW(nullptr, Utf8ToWide(text).c_str(), kTitle, MB_OK | MB_ICONERROR);
  }
}

// A console shows the wide text whatever its code page; a redirected handle
// (a file, a pipe) gets UTF-8 bytes, each line ended by CR LF as Windows
// text files are. A program started without a standard output writes
// nothing.
void SystemPlatform::WriteOutputLine(const std::string& line) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(output, &mode)) {
    const std::wstring text = Utf8ToWide(line) + L"\r\n";
    ::WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string text = line + "\r\n";
  ::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The console window's width, not its buffer's: what one line shows.
std::optional<int> SystemPlatform::OutputWidth() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output == nullptr || output == INVALID_HANDLE_VALUE ||
      !::GetConsoleScreenBufferInfo(output, &info)) {
    return std::nullopt;
  }
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  if (width <= 0) return std::nullopt;
  return width;
}

// The sound the user has chosen for the default beep; nothing when there is
// no sound device. Never fails.
void SystemPlatform::Beep() { ::MessageBeep(MB_OK); }

}  // namespace backup
