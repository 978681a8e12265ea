// A child for the tests of RunCommand on Windows: it reports what it was
// given. The environment says what to do (PROBE_MODE) and where to put the
// report (PROBE_OUT), so the arguments stay exactly the ones under test. The
// report is written under another name and moved into place, so a test
// waiting for it never reads half of it. Texts are reported in UTF-8, each
// followed by a NUL.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace {

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring Variable(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

void Report(const std::string& text) {
  const std::wstring out = Variable(L"PROBE_OUT");
  if (out.empty()) return;
  const std::wstring partial = out + L".part";
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string NulEnded(std::wstring_view text) { return Utf8(text) + '\0'; }

std::string Arguments(int argc, wchar_t** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += NulEnded(argv[i]);
  return text;
}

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

// Every environment entry of each name asked for, letter case ignored, so a
// variable given twice shows twice.
std::string Environment(int argc, wchar_t** argv) {
  std::string text;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view name = argv[i];
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view entryText = entry;
      if (entryText.size() > name.size() && entryText[name.size()] == L'=' &&
          ::CompareStringOrdinal(entry, static_cast<int>(name.size()), name.data(),
                                 static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
        text += NulEnded(entryText);
      }
    }
  }
  ::FreeEnvironmentStringsW(strings);
  return text;
}

std::string StandardInput() {
  std::string text;
  char buffer[65536];
  DWORD count = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
         count > 0) {
    text.append(buffer, count);
  }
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

// The standard handles, and whether the handle of the number given is open
// in this process.
std::string Handles(const wchar_t* number) {
  const HANDLE handle =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(number, nullptr, 10)));
  DWORD flags = 0;
  return Kind(STD_INPUT_HANDLE) + " " + Kind(STD_OUTPUT_HANDLE) + " " + Kind(STD_ERROR_HANDLE) +
         " " + (::GetHandleInformation(handle, &flags) ? "open" : "closed");
}

std::string AwaitFile(const wchar_t* path) {
  for (int i = 0; i < 2000; ++i) {
    if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return "done";
    ::Sleep(10);
  }
  return "timeout";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = Variable(L"PROBE_MODE");
  const wchar_t* first = argc > 1 ? argv[1] : L"0";
  if (mode == L"exit") ::ExitProcess(static_cast<UINT>(std::wcstoul(first, nullptr, 0)));
  if (mode == L"argv") Report(Arguments(argc, argv));
  if (mode == L"argv-shell32") Report(Shell32Arguments());
  if (mode == L"env") Report(Environment(argc, argv));
  if (mode == L"stdin") Report(StandardInput());
  if (mode == L"handles") Report(Handles(first));
  if (mode == L"await") Report(AwaitFile(first));
  return 0;
}
