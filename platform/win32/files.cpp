// Windows only: files and folders.
#include "platform/system_platform.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"
#include "platform/temporary_name.h"
#include "platform/win32/api.h"
#include "platform/win32/error.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

namespace backup {
namespace {

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Opens the folder entry itself: a symbolic link or a junction is opened as
// the link, never as what it points to, and a folder can be opened too.
UniqueHandle OpenEntry(const std::wstring& path, DWORD access, DWORD share) {
  return UniqueHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
}

// The attributes of an open entry; INVALID_FILE_ATTRIBUTES when they cannot
// be read.
DWORD AttributesOf(HANDLE entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(entry, &info) ? info.dwFileAttributes
                                                    : INVALID_FILE_ATTRIBUTES;
}

// Sets the attributes of an open entry, its times unchanged (zero).
bool SetAttributesOf(HANDLE entry, DWORD attributes) {
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  return ::SetFileInformationByHandle(entry, FileBasicInfo, &info, sizeof info) != 0;
}

// ---------------------------------------------------------------------------
// Copying files

// Deletes a file that no program holds open without FILE_SHARE_DELETE, as
// the copy engine holds the file it writes: opening it for deletion is
// refused then, and the file stays. A link or a folder stays too.
void RemoveUnheld(const std::wstring& path) {
  const UniqueHandle file = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!file.IsOpen()) return;
  const DWORD attributes = AttributesOf(file.Get());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return;
  }
  // A read-only file cannot be deleted.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetAttributesOf(file.Get(), FILE_ATTRIBUTE_NORMAL);
  }
  // Its one member is named by <windows.h>'s DeleteFile macro.
  FILE_DISPOSITION_INFO disposition{TRUE};
  ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}
using TemporaryFile = TemporaryName<std::wstring, RemoveUnheld>;

std::size_t NameStart(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// The folder of a path as the caller wrote it, with its separator; empty for
// a bare name. A temporary's path beside the file is this and its name.
std::string FolderTextOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

// Removes the temporary files that killed copies and archive runs left in
// `folder` (ending in its separator), whatever they were writing; what a
// writer still going holds stays (see RemoveUnheld).
void RemoveTemporariesIn(const std::wstring& folder) {
  const std::wstring pattern =
      folder + std::wstring(kCopyTemporaryPrefix.begin(), kCopyTemporaryPrefix.end()) + L"*" +
      std::wstring(kCopyTemporarySuffix.begin(), kCopyTemporarySuffix.end());
  WIN32_FIND_DATAW entry{};
  const HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                          FindExSearchNameMatch, nullptr, 0);
  // A folder that cannot be listed fails the copy itself, with its own text.
  if (first == INVALID_HANDLE_VALUE) return;
  const std::unique_ptr<void, decltype(&::FindClose)> search(first, ::FindClose);
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !IsCopyTemporaryName<wchar_t>(entry.cFileName)) {
      continue;
    }
    RemoveUnheld(folder + entry.cFileName);
  } while (::FindNextFileW(search.get(), &entry));
}

// From this size on Windows copies without its cache, as Microsoft
// recommends for very large files: a backup archive read once should not
// push everything else out of the cache.
constexpr std::uint64_t kUnbufferedFromSize = std::uint64_t{256} << 20;

// Copies `from` with Windows' own copy engine (which on an SMB share lets
// the server copy, and pipelines large unbuffered requests) into a new file
// of a name of its own beside `to`, and returns that name. The name is
// taken only if no file has it (COPY_FILE_FAIL_IF_EXISTS); a failed copy
// leaves nothing under it.
std::wstring CopyBeside(const std::wstring& from, const std::wstring& to,
                        const std::string& targetText, std::uint64_t size) {
  const std::wstring folder = to.substr(0, NameStart(to));
  DWORD flags = COPY_FILE_FAIL_IF_EXISTS;
  if (size >= kUnbufferedFromSize) flags |= COPY_FILE_NO_BUFFERING;

  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring path = folder + CopyTemporaryName<wchar_t>();
    if (::CopyFileExW(from.c_str(), path.c_str(), nullptr, nullptr, nullptr, flags)) return path;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    RemoveUnheld(path);
    throw SystemFailure("CopyFile", targetText, "CopyFileExW", error);
  }
  throw SystemFailure("CopyFile", targetText, "CopyFileExW", ERROR_FILE_EXISTS);
}

// Writes the copy's data and metadata through to the disk (or the server).
// The copy engine gave the file the source's attributes; it is made a
// normal one first, since a read-only file cannot be opened for writing.
void FlushToDisk(const std::wstring& path, const std::string& targetText) {
  if (!::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    throw SystemFailure("CopyFile", targetText, "SetFileAttributesW", ::GetLastError());
  }
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) throw SystemFailure("CopyFile", targetText, "CreateFileW", ::GetLastError());
  if (!::FlushFileBuffers(file.Get())) {
    throw SystemFailure("CopyFile", targetText, "FlushFileBuffers", ::GetLastError());
  }
  if (const DWORD error = file.Close()) {
    throw SystemFailure("CopyFile", targetText, "CloseHandle", error);
  }
}

// ---------------------------------------------------------------------------
// Telling files apart

struct FileIdentity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Asks for the attributes only: that access never meets another program's
// sharing mode, so a file being written elsewhere is neither refused nor
// disturbed. FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const UniqueHandle file(::CreateFileW(SystemPath("SameFile", path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
  if (!file.IsOpen()) {
    const DWORD error = ::GetLastError();
    // A "*" or "?" in the path names no file, as for FileExists.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      return std::nullopt;
    }
    throw SystemFailure("SameFile", path, "CreateFileW", error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.Get(), &info)) {
    throw SystemFailure("SameFile", path, "GetFileInformationByHandle", ::GetLastError());
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Whether an existing file at `path` is read-only: Windows' MoveFileExW
// refuses to replace one (wine's does not), so it is refused on purpose.
bool IsReadOnlyFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
             FILE_ATTRIBUTE_READONLY;
}

// The output file of CreateTemporaryBeside. The handle is opened without
// sharing, so no cleaner can open it for deletion while it is written.
class TemporaryOutputFile final : public OutputFile {
 public:
  TemporaryOutputFile(std::wstring wide, UniqueHandle file, std::string path)
      : temporary_(std::move(wide)), file_(std::move(file)), path_(std::move(path)) {}

  void Write(const char* data, std::size_t size) override {
    if (!file_.IsOpen()) throw Failure("Write " + path_ + ": the file is finished");
    while (size > 0) {
      const DWORD request = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
      DWORD written = 0;
      if (!::WriteFile(file_.Get(), data, request, &written, nullptr)) {
        throw SystemFailure("Write", path_, ::GetLastError());
      }
      data += written;
      size -= written;
    }
  }

  void Finish() override {
    if (!file_.IsOpen()) return;
    if (!::FlushFileBuffers(file_.Get())) {
      throw SystemFailure("Write", path_, "FlushFileBuffers", ::GetLastError());
    }
    if (const DWORD error = file_.Close()) {
      throw SystemFailure("Write", path_, "CloseHandle", error);
    }
  }

  const std::string& TemporaryPath() const override { return path_; }

  void RenameOver(const std::string& target) override {
    const std::wstring to = SystemPath("RenameOver", target);
    if (file_.IsOpen()) throw Failure("RenameOver " + target + ": the file is not finished");
    if (IsReadOnlyFile(to)) throw SystemFailure("RenameOver", target, "the target is read-only");
    if (!::MoveFileExW(temporary_.Get().c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw SystemFailure("RenameOver", target, "MoveFileExW", ::GetLastError());
    }
    temporary_.Keep();
  }

 private:
  // Declared before the handle, so it is closed before the file is removed.
  TemporaryFile temporary_;
  UniqueHandle file_;
  std::string path_;
};

// The file MoveAside renamed. Its handle is opened without FILE_SHARE_DELETE,
// so no cleaner can open it for deletion while the object lives; it is
// closed before the file is renamed back, as MoveFileExW needs.
class WindowsAsideFile final : public AsideFile {
 public:
  WindowsAsideFile(UniqueHandle hold, std::wstring wide, std::wstring original, std::string path)
      : hold_(std::move(hold)),
        wide_(std::move(wide)),
        original_(std::move(original)),
        path_(std::move(path)) {}

  const std::string& TemporaryPath() const override { return path_; }

  void PutBack() override {
    hold_.Close();
    if (!::MoveFileExW(wide_.c_str(), original_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      Hold();
      throw SystemFailure("PutBack", path_, "MoveFileExW", error);
    }
  }

  void Remove() override {
    hold_.Close();
    if (!::DeleteFileW(wide_.c_str())) {
      const DWORD error = ::GetLastError();
      Hold();
      throw SystemFailure("Remove", path_, "DeleteFileW", error);
    }
  }

 private:
  void Hold() {
    hold_ = UniqueHandle(::CreateFileW(wide_.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  UniqueHandle hold_;
  std::wstring wide_;
  std::wstring original_;
  std::string path_;
};

}  // namespace

// GetFileAttributesW takes the path as a name, never as a pattern: a "*" or
// "?" in it makes the call fail (ERROR_INVALID_NAME), so such a path is never
// there. A link counts by its own attributes, as a folder listing shows it.
bool SystemPlatform::FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath("FileExists", path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | kHiddenOrSystem)) == 0;
}

// As FileExists, for any entry, folder or not. A drive's top folder ("D:\")
// carries the hidden and system attributes on NTFS and so does not count.
bool SystemPlatform::DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath("DirectoryExists", path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kHiddenOrSystem) == 0;
}

void SystemPlatform::CreateDirectory(const std::string& path) {
  if (!::CreateDirectoryW(SystemPath("CreateDirectory", path).c_str(), nullptr)) {
    throw SystemFailure("CreateDirectory", path, ::GetLastError());
  }
}

// By a handle on the entry itself: a symbolic link or junction is left as
// it is, and what it points to, which may lie anywhere, is never changed.
// (The documentation does not make clear which of the two SetFileAttributesW
// changes.) A link is deleted as a name, whatever its target's attributes.
void SystemPlatform::ClearAttributes(const std::string& path) {
  const UniqueHandle entry =
      OpenEntry(SystemPath("ClearAttributes", path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!entry.IsOpen()) throw SystemFailure("ClearAttributes", path, ::GetLastError());
  const DWORD attributes = AttributesOf(entry.Get());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw SystemFailure("ClearAttributes", path, ::GetLastError());
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return;
  if (!SetAttributesOf(entry.Get(), FILE_ATTRIBUTE_NORMAL)) {
    throw SystemFailure("ClearAttributes", path, ::GetLastError());
  }
}

// DeleteFileW deletes a symbolic link itself, never its target. It
// refuses a read-only file, and a folder, with ERROR_ACCESS_DENIED.
void SystemPlatform::DeleteFile(const std::string& path) {
  if (!::DeleteFileW(SystemPath("DeleteFile", path).c_str())) {
    throw SystemFailure("DeleteFile", path, ::GetLastError());
  }
}

// From the folder entry, without opening the file, so a file that another
// program holds open without sharing is measured too.
std::uint64_t SystemPlatform::FileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(SystemPath("FileLength", path).c_str(), GetFileExInfoStandard,
                              &data)) {
    throw SystemFailure("FileLength", path, ::GetLastError());
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw SystemFailure("FileLength", path, "the path names a folder");
  }
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// By volume serial number and file index, so that every spelling of one
// file (letter case, "." parts, links) is that file.
bool SystemPlatform::SameFile(const std::string& first, const std::string& second) {
  const std::optional<FileIdentity> one = IdentityOf(first);
  if (!one) return false;
  const std::optional<FileIdentity> other = IdentityOf(second);
  return other && *one == *other;
}

// The copy is made by CopyFileExW into a temporary file beside the target,
// flushed to the disk, given the source's read-only attribute (and no other:
// a hidden source gives a visible copy) and then moved over the target, so
// the target is either the old file or the whole new one. Any failure
// removes the temporary file, and what copies killed before left in the
// target's folder is removed first. Failure texts name the file the failing call
// was about: the source when it cannot be opened, else the target.
//
// A read-only target is not replaced, as DeleteFile does not delete one: it
// stays as it was, and nothing is copied. (Windows' own MoveFileExW refuses
// to replace it too, though wine's does not; a rename on POSIX replaces it.)
void SystemPlatform::CopyFile(const std::string& source, const std::string& target) {
  const std::wstring from = SystemPath("CopyFile", source);
  const std::wstring to = SystemPath("CopyFile", target);
  if (IsReadOnlyFile(to)) throw SystemFailure("CopyFile", target, "the target is read-only");

  // The source is looked at first, so that its failures name it. A folder
  // cannot be opened this way: ERROR_ACCESS_DENIED.
  BY_HANDLE_FILE_INFORMATION info{};
  {
    const UniqueHandle in(::CreateFileW(from.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    if (!in.IsOpen()) throw SystemFailure("CopyFile", source, "CreateFileW", ::GetLastError());
    if (!::GetFileInformationByHandle(in.Get(), &info)) {
      throw SystemFailure("CopyFile", source, "GetFileInformationByHandle", ::GetLastError());
    }
  }

  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  RemoveTemporariesIn(to.substr(0, NameStart(to)));
  TemporaryFile temporary(CopyBeside(from, to, target, size));
  FlushToDisk(temporary.Get(), target);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      !::SetFileAttributesW(temporary.Get().c_str(), FILE_ATTRIBUTE_READONLY)) {
    throw SystemFailure("CopyFile", target, "SetFileAttributesW", ::GetLastError());
  }
  if (!::MoveFileExW(temporary.Get().c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw SystemFailure("CopyFile", target, "MoveFileExW", ::GetLastError());
  }
  temporary.Keep();
}

std::unique_ptr<OutputFile> SystemPlatform::CreateTemporaryBeside(const std::string& target) {
  const std::wstring to = SystemPath("CreateTemporaryBeside", target);
  const std::wstring folder = to.substr(0, NameStart(to));
  const std::string folderText = FolderTextOf(target);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring name = CopyTemporaryName<wchar_t>();
    UniqueHandle file(::CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      throw SystemFailure("CreateTemporaryBeside", target, "CreateFileW", error);
    }
    return std::make_unique<TemporaryOutputFile>(
        folder + name, std::move(file), folderText + std::string(name.begin(), name.end()));
  }
  throw SystemFailure("CreateTemporaryBeside", target, "CreateFileW", ERROR_FILE_EXISTS);
}

// Renamed by its path and held at once after: the name is random and of this
// program's own form, so no cleaner looks for it in between.
std::unique_ptr<AsideFile> SystemPlatform::MoveAside(const std::string& path) {
  const std::wstring from = SystemPath("MoveAside", path);
  const DWORD attributes = ::GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw SystemFailure("MoveAside", path, "GetFileAttributesW", ::GetLastError());
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw SystemFailure("MoveAside", path, "GetFileAttributesW", ERROR_ACCESS_DENIED);
  }
  // As RenameOver does not replace a read-only file, this does not move one
  // away, although Windows would.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw SystemFailure("MoveAside", path, "the file is read-only");
  }
  const std::wstring folder = from.substr(0, NameStart(from));
  const std::string folderText = FolderTextOf(path);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring name = CopyTemporaryName<wchar_t>();
    const std::wstring aside = folder + name;
    if (!::MoveFileExW(from.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      throw SystemFailure("MoveAside", path, "MoveFileExW", error);
    }
    UniqueHandle hold(::CreateFileW(aside.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    return std::make_unique<WindowsAsideFile>(std::move(hold), aside, from,
                                              folderText + std::string(name.begin(), name.end()));
  }
  throw SystemFailure("MoveAside", path, "MoveFileExW", ERROR_FILE_EXISTS);
}

void SystemPlatform::RemoveLeftTemporaries(const std::string& folder) {
  std::wstring wide = SystemPath("RemoveLeftTemporaries", folder);
  if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/' && wide.back() != L':') {
    wide += L'\\';
  }
  RemoveTemporariesIn(wide);
}

// In the local time that held when the file was written, as Explorer shows
// it, not shifted by the daylight saving time of today.
LocalDateTime SystemPlatform::LastWritten(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(SystemPath("LastWritten", path).c_str(), GetFileExInfoStandard,
                              &data)) {
    throw SystemFailure("LastWritten", path, ::GetLastError());
  }
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&data.ftLastWriteTime, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    throw SystemFailure("LastWritten", path, ::GetLastError());
  }
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

std::string SystemPlatform::NativePath(const std::string& path) { return path; }

}  // namespace backup
