// POSIX only: files and folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/handle.h"
#include "platform/posix/path.h"
#include "platform/system_error.h"
#include "platform/system_platform.h"
#include "platform/temporary_name.h"

namespace backup {
namespace {

void Unlink(const std::string& path) { ::unlink(path.c_str()); }
using TemporaryFile = TemporaryName<std::string, Unlink>;

// The folder of a path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary files that killed copies and archive runs left in
// the folder, whatever they were writing. A writer that is still going
// holds an flock on its file, so a file whose lock cannot be taken stays;
// so does anything but a regular file (a link is not followed).
void RemoveTemporariesIn(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be listed fails the copy itself, with its own text.
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!IsCopyTemporaryName<char>(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (StillNamed(fd.Get(), path)) ::unlink(path.c_str());
  }
}

// A new file of a temporary name beside `target`, opened for writing and
// locked for as long as it is open. A cleaner of another copy that took the
// lock first may have removed it: then another name is taken. On a file
// system without locks the file goes unlocked, and no cleaner removes it.
UniqueFd CreateTemporaryFile(std::string_view operation, const std::string& target,
                             std::string& path) {
  const std::string folder = FolderOf(target);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path = folder + "/" + CopyTemporaryName<char>();
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
      if (errno == EEXIST) continue;
      throw SystemFailure(operation, target, "open", errno);
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK) return fd;
    if (StillNamed(fd.Get(), path)) return fd;
  }
  throw SystemFailure(operation, target, "open", EEXIST);
}

#ifdef __linux__
// Whether copy_file_range's error only says it cannot do this copy (another
// file system, a file system without support, an old kernel), so the plain
// loop must.
bool KernelCopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EBADF || error == EPERM || error == ETXTBSY;
}
#endif

// Streams the rest of `in` to `out` from the current offsets, in the kernel
// where it can, otherwise through a small buffer: memory stays the same for
// any size of file.
void StreamFile(int in, int out, const std::string& source, const std::string& target) {
#ifdef __linux__
  bool copiedAny = false;
  for (;;) {
    constexpr std::size_t kKernelChunk = std::size_t{1} << 30;
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
    if (copied > 0) {
      copiedAny = true;
      continue;
    }
    if (copied == 0) {
      if (copiedAny) return;
      // Nothing at all: some file systems (procfs) report no data this way
      // although read() gives some, so the loop below has the last word.
      break;
    }
    if (errno == EINTR) continue;
    if (KernelCopyUnsupported(errno)) break;
    throw SystemFailure("CopyFile", target, "copy_file_range", errno);
  }
#endif
  constexpr std::size_t kBufferSize = 256 * 1024;
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count == 0) return;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw SystemFailure("CopyFile", source, "read", errno);
    }
    if (const int error = WriteAll(out, buffer.data(), static_cast<std::size_t>(count))) {
      throw SystemFailure("CopyFile", target, "write", error);
    }
  }
}

// Makes a completed rename durable. Some file systems cannot sync a folder;
// the copy itself is complete by then, so that is not a failure.
void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsOpen()) ::fsync(fd.Get());
}

// The output file of CreateTemporaryBeside: the open descriptor holds the
// lock that keeps cleaners away until the file is renamed or removed.
class TemporaryOutputFile final : public OutputFile {
 public:
  TemporaryOutputFile(UniqueFd fd, std::string native, std::string windowsPath,
                      std::string driveRoot)
      : temporary_(std::move(native)),
        fd_(std::move(fd)),
        windowsPath_(std::move(windowsPath)),
        driveRoot_(std::move(driveRoot)) {}

  void Write(const char* data, std::size_t size) override {
    if (finished_) throw Failure("Write " + windowsPath_ + ": the file is finished");
    if (const int error = WriteAll(fd_.Get(), data, size)) {
      throw SystemFailure("Write", windowsPath_, error);
    }
  }

  void Finish() override {
    if (finished_) return;
    if (::fsync(fd_.Get()) != 0) throw SystemFailure("Write", windowsPath_, "fsync", errno);
    // The lock belongs to the open file: a second descriptor keeps it while
    // the close still reports the first one's error.
    lockHolder_ = UniqueFd(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (const int error = fd_.Close()) throw SystemFailure("Write", windowsPath_, "close", error);
    finished_ = true;
  }

  const std::string& TemporaryPath() const override { return windowsPath_; }

  void RenameOver(const std::string& target) override {
    const std::string to = SystemPath("RenameOver", target, driveRoot_);
    if (!finished_) throw Failure("RenameOver " + target + ": the file is not finished");
    // As DeleteFile does not delete a read-only file, this does not replace
    // one, although POSIX would.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw SystemFailure("RenameOver", to, "the target is read-only");
    }
    if (::rename(temporary_.Get().c_str(), to.c_str()) != 0) {
      throw SystemFailure("RenameOver", to, "rename", errno);
    }
    temporary_.Keep();
    SyncFolderOf(to);
  }

 private:
  // Declared before the descriptors, so they are closed before it removes
  // the file (see TemporaryName).
  TemporaryFile temporary_;
  UniqueFd fd_;
  UniqueFd lockHolder_;
  std::string windowsPath_;
  std::string driveRoot_;
  bool finished_ = false;
};

// The Windows form of the temporary's path: the target's folder as the
// caller wrote it, and the temporary's own name.
std::string WindowsPathBeside(const std::string& target, const std::string& native) {
  const std::size_t separator = target.find_last_of("\\/:");
  const std::string folder = separator == std::string::npos ? "" : target.substr(0, separator + 1);
  return folder + native.substr(native.rfind('/') + 1);
}

// Renames `from` to a new temporary name beside it, never over an entry of
// that name; returns the temporary's path. Where the file system cannot
// refuse a replacement in the rename itself, the name is checked first: the
// name is random and of this program's own form, so nothing else takes it
// in between.
std::string RenameToTemporary(const std::string& from) {
  const std::string folder = FolderOf(from);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string to = folder + "/" + CopyTemporaryName<char>();
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) throw SystemFailure("MoveAside", from, "rename", errno);
#endif
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) continue;
    if (::rename(from.c_str(), to.c_str()) != 0) {
      throw SystemFailure("MoveAside", from, "rename", errno);
    }
    return to;
  }
  throw SystemFailure("MoveAside", from, "rename", EEXIST);
}

// The file MoveAside renamed: the open descriptor holds the lock that keeps
// cleaners away for as long as the object lives.
class PosixAsideFile final : public AsideFile {
 public:
  PosixAsideFile(UniqueFd lock, std::string native, std::string original, std::string windowsPath)
      : lock_(std::move(lock)),
        native_(std::move(native)),
        original_(std::move(original)),
        windowsPath_(std::move(windowsPath)) {}

  const std::string& TemporaryPath() const override { return windowsPath_; }

  void PutBack() override {
    if (::rename(native_.c_str(), original_.c_str()) != 0) {
      throw SystemFailure("PutBack", original_, "rename", errno);
    }
    SyncFolderOf(original_);
  }

  void Remove() override {
    if (::unlink(native_.c_str()) != 0)
      throw SystemFailure("Remove", windowsPath_, "unlink", errno);
  }

 private:
  UniqueFd lock_;
  std::string native_;
  std::string original_;
  std::string windowsPath_;
};

}  // namespace

SystemPlatform::SystemPlatform(std::string driveRoot) : driveRoot_(std::move(driveRoot)) {}

std::string SystemPlatform::NativePath(const std::string& path) {
  return MapWindowsPath(path, driveRoot_);
}

// POSIX has no hidden or system files, so nothing is left out for that.
// Links are followed. An entry that cannot be looked at (a parent folder
// without search permission) counts as not there, as Windows' file search
// finds nothing there either.
bool SystemPlatform::FileExists(const std::string& path) {
  const std::string native = SystemPath("FileExists", path, driveRoot_);
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// As FileExists, for any entry, folder or not.
bool SystemPlatform::DirectoryExists(const std::string& path) {
  const std::string native = SystemPath("DirectoryExists", path, driveRoot_);
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0;
}

void SystemPlatform::CreateDirectory(const std::string& path) {
  const std::string native = SystemPath("CreateDirectory", path, driveRoot_);
  if (::mkdir(native.c_str(), 0777) != 0) throw SystemFailure("CreateDirectory", native, errno);
}

// Read-only on POSIX is having no write permission at all. Clearing it adds
// the owner's write permission and nothing else, so no one else gains any.
// A link is left as it is: what it points to may lie anywhere, and a link
// is deleted as a name, whatever its target's permissions.
void SystemPlatform::ClearAttributes(const std::string& path) {
  const std::string native = SystemPath("ClearAttributes", path, driveRoot_);
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) throw SystemFailure("ClearAttributes", native, errno);
  if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR) != 0) return;
  if (::fchmodat(AT_FDCWD, native.c_str(), (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) ==
      0) {
    return;
  }
  // The C library refuses a link this way, and needs /proc for anything
  // else. A name that is no link now is changed by its name.
  const int error = errno;
  if (error != EOPNOTSUPP && error != ENOTSUP)
    throw SystemFailure("ClearAttributes", native, error);
  if (::lstat(native.c_str(), &info) != 0) throw SystemFailure("ClearAttributes", native, errno);
  if (S_ISLNK(info.st_mode)) return;
  if (::chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
    throw SystemFailure("ClearAttributes", native, errno);
  }
}

// A read-only file (no write permission bits) is refused, as Windows refuses
// it, although POSIX would unlink it; so is a folder. A link is deleted
// itself, whatever it points to.
void SystemPlatform::DeleteFile(const std::string& path) {
  const std::string native = SystemPath("DeleteFile", path, driveRoot_);
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) throw SystemFailure("DeleteFile", native, errno);
  if (S_ISDIR(info.st_mode)) throw SystemFailure("DeleteFile", native, EISDIR);
  if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw SystemFailure("DeleteFile", native, "the file is read-only");
  }
  if (::unlink(native.c_str()) != 0) throw SystemFailure("DeleteFile", native, errno);
}

std::uint64_t SystemPlatform::FileLength(const std::string& path) {
  const std::string native = SystemPath("FileLength", path, driveRoot_);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) throw SystemFailure("FileLength", native, errno);
  if (S_ISDIR(info.st_mode)) throw SystemFailure("FileLength", native, EISDIR);
  return static_cast<std::uint64_t>(info.st_size);
}

// By device and inode, links followed, so that every spelling of one file
// is that file.
bool SystemPlatform::SameFile(const std::string& first, const std::string& second) {
  const auto identify = [&](const std::string& path, struct stat& info) {
    const std::string native = SystemPath("SameFile", path, driveRoot_);
    if (::stat(native.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw SystemFailure("SameFile", native, errno);
  };
  struct stat one {};
  struct stat other {};
  return identify(first, one) && identify(second, other) && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

// The copy is written to a temporary file beside the target, given the
// source's permission bits, synced and then renamed over the target, so the
// target is either the old file or the whole new one. Any failure removes
// the temporary file, and what copies killed before left in the target's
// folder is removed first. Failure texts name the file the failing call was
// about.
void SystemPlatform::CopyFile(const std::string& source, const std::string& target) {
  const std::string from = SystemPath("CopyFile", source, driveRoot_);
  const std::string to = SystemPath("CopyFile", target, driveRoot_);

  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsOpen()) throw SystemFailure("CopyFile", from, "open", errno);
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) throw SystemFailure("CopyFile", from, "fstat", errno);
  if (S_ISDIR(info.st_mode)) throw SystemFailure("CopyFile", from, "open", EISDIR);

  RemoveTemporariesIn(FolderOf(to));
  std::string temporaryPath;
  UniqueFd out = CreateTemporaryFile("CopyFile", to, temporaryPath);
  TemporaryFile temporary(temporaryPath);
  StreamFile(in.Get(), out.Get(), from, to);
  if (::fchmod(out.Get(), info.st_mode & 0777) != 0) {
    throw SystemFailure("CopyFile", to, "fchmod", errno);
  }
  if (::fsync(out.Get()) != 0) throw SystemFailure("CopyFile", to, "fsync", errno);
  // The lock belongs to the open file, not to the descriptor: a second one
  // keeps it until the rename, while the close still reports its error.
  const UniqueFd lockHolder(::fcntl(out.Get(), F_DUPFD_CLOEXEC, 0));
  if (const int error = out.Close()) throw SystemFailure("CopyFile", to, "close", error);
  if (::rename(temporary.Get().c_str(), to.c_str()) != 0) {
    throw SystemFailure("CopyFile", to, "rename", errno);
  }
  temporary.Keep();
  SyncFolderOf(to);
}

std::unique_ptr<OutputFile> SystemPlatform::CreateTemporaryBeside(const std::string& target) {
  const std::string to = SystemPath("CreateTemporaryBeside", target, driveRoot_);
  std::string native;
  UniqueFd fd = CreateTemporaryFile("CreateTemporaryBeside", to, native);
  std::string windowsPath = WindowsPathBeside(target, native);
  return std::make_unique<TemporaryOutputFile>(std::move(fd), std::move(native),
                                               std::move(windowsPath), driveRoot_);
}

// The file is opened and locked before it is renamed, so no cleaner that
// finds it under its temporary name can remove it; a file system without
// locks leaves it unlocked, and then no cleaner removes it either.
std::unique_ptr<AsideFile> SystemPlatform::MoveAside(const std::string& path) {
  const std::string from = SystemPath("MoveAside", path, driveRoot_);
  UniqueFd fd(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) throw SystemFailure("MoveAside", from, "open", errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) throw SystemFailure("MoveAside", from, "fstat", errno);
  if (!S_ISREG(info.st_mode)) throw SystemFailure("MoveAside", from, "open", EISDIR);
  // As RenameOver does not replace a read-only file, this does not move
  // one away, although POSIX would.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw SystemFailure("MoveAside", from, "the file is read-only");
  }
  ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  std::string native = RenameToTemporary(from);
  SyncFolderOf(from);
  std::string windowsPath = WindowsPathBeside(path, native);
  return std::make_unique<PosixAsideFile>(std::move(fd), std::move(native), from,
                                          std::move(windowsPath));
}

void SystemPlatform::RemoveLeftTemporaries(const std::string& folder) {
  RemoveTemporariesIn(SystemPath("RemoveLeftTemporaries", folder, driveRoot_));
}

LocalDateTime SystemPlatform::LastWritten(const std::string& path) {
  const std::string native = SystemPath("LastWritten", path, driveRoot_);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) throw SystemFailure("LastWritten", native, errno);
  struct tm local {};
  if (::localtime_r(&info.st_mtime, &local) == nullptr) {
    throw SystemFailure("LastWritten", native, "localtime_r", errno);
  }
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

}  // namespace backup
