#include "platform/win32_platform.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/win32_api.h"
#include "platform/win32_error.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace backup {
namespace {

std::wstring SystemPath(std::string_view operation, const std::string& path) {
  return WideForSystem(operation, path, path, "the path");
}

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Eight hexadecimal digits.
std::wstring Hex(std::uint32_t value) {
  std::wstring digits(8, L'0');
  for (std::size_t i = digits.size(); i-- > 0; value >>= 4) {
    digits[i] = L"0123456789abcdef"[value & 0xF];
  }
  return digits;
}

// ---------------------------------------------------------------------------
// Copying files

// The temporary file a copy is written into, in the target's folder so that
// moving it over the target is a rename on one volume. Removed, whatever its
// attributes, unless Keep() is called.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& target, const std::string& targetText) {
    const std::size_t separator = target.find_last_of(L"\\/:");
    const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
    // Short enough that the whole name stays within what a folder entry can
    // have (255), and not cut between the two halves of a surrogate pair.
    constexpr std::size_t kLongestNamePart = 100;
    std::size_t nameLength = std::min(target.size() - nameStart, kLongestNamePart);
    if (nameLength > 0 && IS_HIGH_SURROGATE(target[nameStart + nameLength - 1])) --nameLength;
    const std::wstring stem =
        target.substr(0, nameStart) + L"~" + target.substr(nameStart, nameLength) + L".";

    std::random_device random;
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      path_ = stem + Hex(random()) + L".tmp";
      handle_ =
          UniqueHandle(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (handle_.IsOpen()) return;
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        throw WindowsFailure("CopyFile", targetText, "CreateFileW", error);
      }
    }
    throw WindowsFailure("CopyFile", targetText, "CreateFileW", ERROR_FILE_EXISTS);
  }
  ~TemporaryFile() {
    handle_.Reset();
    if (kept_) return;
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  HANDLE Handle() const { return handle_.Get(); }
  const std::wstring& Path() const { return path_; }
  DWORD Close() { return handle_.Close(); }
  void Keep() { kept_ = true; }

 private:
  std::wstring path_;
  UniqueHandle handle_;
  bool kept_ = false;
};

// Writes all of `size` bytes. Returns 0 or the error.
DWORD WriteAll(HANDLE file, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(file, data, size, &written, nullptr)) return ::GetLastError();
    data += written;
    size -= written;
  }
  return 0;
}

// Streams the rest of `in` to `out` through a buffer of a fixed size, so
// memory stays the same for any size of file.
void StreamFile(HANDLE in, HANDLE out, const std::string& source, const std::string& target) {
  constexpr DWORD kBufferSize = 1024 * 1024;
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(in, buffer.data(), kBufferSize, &count, nullptr)) {
      throw WindowsFailure("CopyFile", source, "ReadFile", ::GetLastError());
    }
    if (count == 0) return;
    if (const DWORD error = WriteAll(out, buffer.data(), count)) {
      throw WindowsFailure("CopyFile", target, "WriteFile", error);
    }
  }
}

}  // namespace

// GetFileAttributesW takes the path as a name, never as a pattern: a "*" or
// "?" in it makes the call fail (ERROR_INVALID_NAME), so such a path is never
// there. A link counts by its own attributes, as a folder listing shows it.
bool Win32Platform::FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath("FileExists", path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | kHiddenOrSystem)) == 0;
}

// As FileExists, for any entry, folder or not. A drive's top folder ("D:\")
// carries the hidden and system attributes on NTFS and so does not count.
bool Win32Platform::DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath("DirectoryExists", path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kHiddenOrSystem) == 0;
}

void Win32Platform::CreateDirectory(const std::string& path) {
  if (!::CreateDirectoryW(SystemPath("CreateDirectory", path).c_str(), nullptr)) {
    throw WindowsFailure("CreateDirectory", path, ::GetLastError());
  }
}

void Win32Platform::ClearAttributes(const std::string& path) {
  if (!::SetFileAttributesW(SystemPath("ClearAttributes", path).c_str(), FILE_ATTRIBUTE_NORMAL)) {
    throw WindowsFailure("ClearAttributes", path, ::GetLastError());
  }
}

// DeleteFileW itself refuses a read-only file, and a folder, with
// ERROR_ACCESS_DENIED.
void Win32Platform::DeleteFile(const std::string& path) {
  if (!::DeleteFileW(SystemPath("DeleteFile", path).c_str())) {
    throw WindowsFailure("DeleteFile", path, ::GetLastError());
  }
}

// From the folder entry, without opening the file, so a file that another
// program holds open without sharing is measured too.
std::uint64_t Win32Platform::FileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(SystemPath("FileLength", path).c_str(), GetFileExInfoStandard,
                              &data)) {
    throw WindowsFailure("FileLength", path, ::GetLastError());
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw Failure("FileLength " + path + ": the path names a folder");
  }
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// The copy is written to a temporary file beside the target, flushed to the
// disk, given the source's read-only attribute (and no other: a hidden
// source gives a visible copy) and then moved over the target, so the target
// is either the old file or the whole new one. Any failure removes the
// temporary file. Failure texts name the file the failing call was about.
//
// A read-only target is not replaced, as DeleteFile does not delete one: it
// stays as it was, and nothing is copied. (Windows' own MoveFileExW refuses
// to replace it too, though wine's does not; a rename on POSIX replaces it.)
void Win32Platform::CopyFile(const std::string& source, const std::string& target) {
  const std::wstring from = SystemPath("CopyFile", source);
  const std::wstring to = SystemPath("CopyFile", target);
  const DWORD targetAttributes = ::GetFileAttributesW(to.c_str());
  if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
      (targetAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
          FILE_ATTRIBUTE_READONLY) {
    throw Failure("CopyFile " + target + ": the target is read-only");
  }

  // A folder cannot be opened this way: ERROR_ACCESS_DENIED.
  const UniqueHandle in(::CreateFileW(from.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.IsOpen()) throw WindowsFailure("CopyFile", source, "CreateFileW", ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(in.Get(), &info)) {
    throw WindowsFailure("CopyFile", source, "GetFileInformationByHandle", ::GetLastError());
  }

  TemporaryFile temporary(to, target);
  StreamFile(in.Get(), temporary.Handle(), source, target);
  if (!::FlushFileBuffers(temporary.Handle())) {
    throw WindowsFailure("CopyFile", target, "FlushFileBuffers", ::GetLastError());
  }
  if (const DWORD error = temporary.Close()) {
    throw WindowsFailure("CopyFile", target, "CloseHandle", error);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      !::SetFileAttributesW(temporary.Path().c_str(), FILE_ATTRIBUTE_READONLY)) {
    throw WindowsFailure("CopyFile", target, "SetFileAttributesW", ::GetLastError());
  }
  if (!::MoveFileExW(temporary.Path().c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw WindowsFailure("CopyFile", target, "MoveFileExW", ::GetLastError());
  }
  temporary.Keep();
}

// The bytes are decoded from the system's ANSI code page, as Notepad writes
// them, then cut into lines. Other programs may go on reading, writing or
// deleting the file meanwhile; a folder cannot be opened (ERROR_ACCESS_DENIED).
std::vector<std::string> Win32Platform::ReadLines(const std::string& path) {
  const UniqueHandle file(::CreateFileW(SystemPath("ReadLines", path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr));
  if (!file.IsOpen()) throw WindowsFailure("ReadLines", path, ::GetLastError());
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
      throw WindowsFailure("ReadLines", path, ::GetLastError());
    }
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return SplitLines(CodePageToUtf8(bytes, CP_ACP));
}

// The sound the user has chosen for the default beep; nothing when there is
// no sound device. Never fails.
void Win32Platform::Beep() { ::MessageBeep(MB_OK); }

void Win32Platform::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

// Today's local date, in the user's locale ("Mon", "Di", "lun.").
std::string Win32Platform::DayTag() {
  wchar_t name[80] = {};
  const int length = ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, 0, nullptr, L"ddd", name,
                                       sizeof name / sizeof name[0], nullptr);
  if (length <= 0) throw WindowsFailure("DayTag", "GetDateFormatEx", ::GetLastError());
  return WideToUtf8(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
}

// Without the file name and the separator before it: "C:\Tools\Backup" for
// "C:\Tools\Backup\backup.exe", and "C:" for a program at a drive's top, so
// that ProgramFolder() + "\WinRAR.exe" is always the file beside it.
std::string Win32Platform::ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw WindowsFailure("ProgramFolder", "GetModuleFileNameW", ::GetLastError());
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // The name filled the buffer and may be cut short: again with more room.
    // A path has at most 32767 characters, so this ends.
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) {
    throw Failure("ProgramFolder GetModuleFileNameW: \"" + WideToUtf8(path) +
                  "\" is not the path of a file");
  }
  return WideToUtf8(std::wstring_view(path).substr(0, separator));
}

std::string Win32Platform::NativePath(const std::string& path) { return path; }

}  // namespace backup
