// Windows only: reading files, whole or front to back.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/handle_input_file.h"
#include "platform/system_platform.h"
#include "platform/text_lines.h"
#include "platform/win32/api.h"
#include "platform/win32/error.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

namespace backup {
namespace {

// ReadFile counts in DWORD; a larger request is served in part, which the
// contract allows.
std::size_t ReadSome(HANDLE file, char* buffer, std::size_t size, const std::string& path) {
  const DWORD request =
      static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  DWORD count = 0;
  if (!::ReadFile(file, buffer, request, &count, nullptr)) {
    throw SystemFailure("Read", path, ::GetLastError());
  }
  return count;
}
void SeekSome(HANDLE file, std::uint64_t offset, const std::string& path) {
  LARGE_INTEGER distance{};
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    throw SystemFailure("Seek", path, ERROR_NEGATIVE_SEEK);
  }
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
    throw SystemFailure("Seek", path, ::GetLastError());
  }
}
using SystemInputFile = HandleInputFile<UniqueHandle, ReadSome, SeekSome>;

}  // namespace

// Others may go on reading the file, or delete it, while it is read; a
// folder cannot be opened this way (ERROR_ACCESS_DENIED).
std::unique_ptr<InputFile> SystemPlatform::OpenForReading(const std::string& path) {
  const std::wstring wide = SystemPath("OpenForReading", path);
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) throw SystemFailure("OpenForReading", path, ::GetLastError());
  return std::make_unique<SystemInputFile>(std::move(file), path);
}

// The bytes are decoded from the system's ANSI code page, as Notepad writes
// them, then cut into lines. Other programs may go on reading, writing or
// deleting the file meanwhile; a folder cannot be opened (ERROR_ACCESS_DENIED).
std::vector<std::string> SystemPlatform::ReadLines(const std::string& path) {
  const UniqueHandle file(::CreateFileW(SystemPath("ReadLines", path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr));
  if (!file.IsOpen()) throw SystemFailure("ReadLines", path, ::GetLastError());
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
      throw SystemFailure("ReadLines", path, ::GetLastError());
    }
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return SplitLines(CodePageToUtf8(bytes, CP_ACP));
}

}  // namespace backup
