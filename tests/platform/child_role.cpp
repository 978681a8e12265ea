#include "tests/platform/child_role.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/platform_fixture.h"
#include "tests/support/event_wait.h"
#include "tests/support/root_platform.h"
#include "tests/support/start_self.h"
#include "tests/support/test_folders.h"

#ifdef _WIN32
// After windows.h, which the fixture brings and which it builds on.
#include <shellapi.h>

#include <cwchar>

#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#else
#include <unistd.h>

#include <csignal>
#endif

namespace backup::testing {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
using Character = wchar_t;
std::string Utf8(std::wstring_view text) { return WideToUtf8(text); }
#else
using Character = char;
std::string Utf8(std::string_view text) { return std::string(text); }
#endif

void Report(const std::string& text) {
  const std::optional<std::string> out = Variable(kChildReport);
  if (!out) return;
  const fs::path partial = PathFromUtf8(*out + ".part");
  std::ofstream(partial, std::ios::binary) << text;
  std::error_code ignored;
  fs::rename(partial, PathFromUtf8(*out), ignored);
}

std::string NulEnded(std::string_view text) { return std::string(text) + '\0'; }

template <typename Text>
std::string Arguments(int argc, Text* argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += NulEnded(Utf8(argv[i]));
  return text;
}

std::string StandardInput() {
#ifdef _WIN32
  // Read through the handle: the C runtime would turn CR LF into LF.
  std::string text;
  char buffer[65536];
  DWORD count = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
         count > 0) {
    text.append(buffer, count);
  }
  return text;
#else
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
#endif
}

// Writes straight to the standard handle: the C runtime's buffering and, on
// Windows, its line-end translation stay out of what the parent gets. False
// when the handle takes no more, as once its reader has closed a pipe.
bool WriteStandard(bool error, std::string_view text) {
#ifdef _WIN32
  const HANDLE handle = ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD written = 0;
  while (!text.empty()) {
    if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return false;
    }
    text.remove_prefix(written);
  }
#else
  const int fd = error ? STDERR_FILENO : STDOUT_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
#endif
  return true;
}

// Text without line ends that differs from Letters at every length.
std::string Digits(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

// ChatterText, first on standard error, then on standard output; `last` in
// the code page a console program writes in on Windows, the OEM one.
void Chatter(std::size_t errorBytes, std::size_t outputBytes, const Character* last) {
  WriteStandard(true, Digits(errorBytes));
  WriteStandard(false, Letters(outputBytes));
#ifdef _WIN32
  const int size = ::WideCharToMultiByte(CP_OEMCP, 0, last, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_OEMCP, 0, last, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the NUL
  WriteStandard(false, bytes);
#else
  WriteStandard(false, last);
#endif
}

// Standard input back on standard output, piece by piece as it comes.
void Echo() {
  char buffer[4096];
#ifdef _WIN32
  DWORD count = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
         count > 0) {
    WriteStandard(false, std::string_view(buffer, count));
  }
#else
  ssize_t count = 0;
  while ((count = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    WriteStandard(false, std::string_view(buffer, static_cast<std::size_t>(count)));
  }
#endif
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Starts this program in the role "print" for `keep` and `mode`, waits until
// it has begun, writes kLeavingPrinterText and ends with `status`.
int LeavePrinting(const Character* keep, const Character* mode, const Character* status) {
  if (!StartSelf(kChildRole, "print", {kChildFilter, Utf8(keep), Utf8(mode)})) return 127;
  while (!fs::exists(PathFromUtf8(*Variable(kChildReport)))) Pause();
  WriteStandard(false, kLeavingPrinterText);
  return std::stoi(Utf8(status));
}

// Writes into its output for as long as `keep` exists and the output takes
// it ("lines": a short line every 10 ms; "flood": as much as it takes);
// reports "printing" after the first write and removes the report at the
// end (nobody reads it then, so nothing keeps the removal from taking place
// on Windows). A test killed while it waits closes the output, which ends
// this as well.
void Print(std::string_view keep, std::string_view mode) {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe fails the write instead
#endif
  const bool flood = mode == "flood";
  const std::string text = flood ? Letters(4096) : std::string(kPrinterLine);
  bool written = WriteStandard(false, text);
  Report("printing");
  while (written && fs::exists(PathFromUtf8(keep))) {
    if (!flood) Pause();
    written = WriteStandard(false, text);
  }
  std::error_code ignored;
  fs::remove(PathFromUtf8(*Variable(kChildReport)), ignored);
}

std::string AwaitFile(std::string_view path) {
  return WaitUntil([&] { return fs::exists(PathFromUtf8(path)); }) ? "done" : "timeout";
}

// Every environment entry of each name asked for, NUL-ended, so a variable
// given twice shows twice. Windows compares names without letter case.
std::string Environment(int argc, Character** argv) {
  std::string text;
#ifdef _WIN32
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view name = argv[i];
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view entryText = entry;
      if (entryText.size() > name.size() && entryText[name.size()] == L'=' &&
          ::CompareStringOrdinal(entry, static_cast<int>(name.size()), name.data(),
                                 static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
        text += NulEnded(Utf8(entryText));
      }
    }
  }
  ::FreeEnvironmentStringsW(strings);
#else
  for (int i = 0; i < argc; ++i) {
    const std::string prefix = std::string(argv[i]) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).substr(0, prefix.size()) == prefix) text += NulEnded(*entry);
    }
  }
#endif
  return text;
}

#ifdef _WIN32
// The same command line as cut up by the shell's parser rather than the C
// runtime's.
std::string Shell32Arguments() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return "CommandLineToArgvW failed";
  std::string text = Arguments(count, arguments);
  ::LocalFree(arguments);
  return text;
}

// What a standard handle is: "none", "console", "char" (a character device
// that is no console, such as the null device), "pipe" or "disk".
std::string Kind(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return ::GetConsoleMode(handle, &mode) ? "console" : "char";
    }
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "unknown";
  }
}

// Whether `handle` is open in this process and is the event of that name:
// the number alone may well be one of this process's own handles.
std::string EventState(HANDLE handle, const wchar_t* name) {
  DWORD flags = 0;
  if (!::GetHandleInformation(handle, &flags)) return "closed";
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  const auto compare = reinterpret_cast<Compare>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
  if (compare == nullptr) return "cannot tell";
  const UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name));
  return event.IsOpen() && compare(handle, event.Get()) ? "open" : "closed";
}

std::string Handles(const wchar_t* number, const wchar_t* name) {
  const HANDLE handle =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(number, nullptr, 10)));
  return Kind(STD_INPUT_HANDLE) + " " + Kind(STD_OUTPUT_HANDLE) + " " + Kind(STD_ERROR_HANDLE) +
         " " + EventState(handle, name);
}
#else
// One line "<number> <target>" for each open descriptor.
std::string Descriptors() {
  std::string text;
  for (int fd = 0; fd < 1024; ++fd) {
    const fs::path entry = "/proc/self/fd/" + std::to_string(fd);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(entry, error))) continue;
    text += std::to_string(fd) + " " + fs::read_symlink(entry, error).string() + "\n";
  }
  return text;
}
#endif

}  // namespace

Command ChildCommand(const std::string& program, const std::string& role, const std::string& report,
                     std::vector<std::string> arguments) {
  Command command;
  command.program = program;
  command.arguments = {kChildFilter};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.extraEnvironment = {{kChildRole, role}, {kChildReport, report}};
  return command;
}

std::string ChatterText(std::size_t errorBytes, std::size_t outputBytes, const std::string& last) {
  return Digits(errorBytes) + Letters(outputBytes) + last;
}

bool IsChild() { return Variable(kChildRole).has_value(); }

// argv[1] is kChildFilter; what the role works on follows it.
int PlayChildRole(int argc, Character** argv) {
  const std::string role = *Variable(kChildRole);
  const int count = argc > 2 ? argc - 2 : 0;
  Character** given = argv + (argc > 2 ? 2 : argc);
  const Character* first = count > 0 ? given[0] : POSIX_OR_WIN32("0", L"0");
#ifdef _WIN32
  if (role == "exit") ::ExitProcess(static_cast<UINT>(std::wcstoul(first, nullptr, 0)));
  if (role == "argv-shell32") Report(Shell32Arguments());
  if (role == "handles" && count >= 2) Report(Handles(given[0], given[1]));
#else
  if (role == "exit") return std::atoi(first);
  if (role == "signal") std::raise(std::atoi(first));
  if (role == "fds") Report(Descriptors());
  if (role == "session") Report(getsid(0) == getpid() ? "own" : "shared");
#endif
  if (role == "argv") Report(Arguments(argc, argv));
  if (role == "env") Report(Environment(count, given));
  if (role == "stdin") Report(StandardInput());
  if (role == "await") Report(AwaitFile(Utf8(first)));
  if (role == "chatter" && count >= 3) {
    Chatter(std::stoul(Utf8(given[0])), std::stoul(Utf8(given[1])), given[2]);
    Report("written");
  }
  if (role == "echo") Echo();
  if (role == "output-lines") {
    // The service needs nothing of the platform's set-up: any drive root.
    SystemPlatform platform = testing::RootPlatform();
    for (int i = 0; i < count; ++i) platform.WriteOutputLine(Utf8(given[i]));
  }
  if (role == "leave-running") StartSelf(kChildRole, "await", {kChildFilter, Utf8(first)});
  if (role == "leave-printing" && count >= 3) return LeavePrinting(given[0], given[1], given[2]);
  if (role == "print" && count >= 2) Print(Utf8(given[0]), Utf8(given[1]));
  return 0;
}

}  // namespace backup::testing
