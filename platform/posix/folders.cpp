// POSIX only: what a folder offers the backup: room, writing, its files and
// who may read them.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/handle.h"
#include "platform/posix/path.h"
#include "platform/system_error.h"
#include "platform/system_platform.h"
#include "platform/temporary_name.h"

namespace backup {
namespace {

// `name` in the folder `folder`, which may end with its separator.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The group's name, or its number when it has none.
std::string GroupName(gid_t group) {
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(group);
}

}  // namespace

// The probe holds an flock, as a copy's temporary file does, so that the
// cleaner of a copy into the same folder leaves it alone; a probe killed
// before it removed its file leaves one that the next copy into the folder
// removes.
void SystemPlatform::ProbeWritable(const std::string& folder) {
  const std::string native = SystemPath("ProbeWritable", folder, driveRoot_);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string path = InFolder(native, CopyTemporaryName<char>());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
      if (errno == EEXIST) continue;
      throw SystemFailure("ProbeWritable", native, errno);
    }
    ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    const int writeError = WriteAll(fd.Get(), "\n", 1);
    // Only the file made here, never one that took its name meanwhile.
    if (StillNamed(fd.Get(), path) && ::unlink(path.c_str()) != 0 && writeError == 0) {
      throw SystemFailure("ProbeWritable", native, "unlink", errno);
    }
    if (writeError != 0) throw SystemFailure("ProbeWritable", native, "write", writeError);
    if (const int error = fd.Close()) throw SystemFailure("ProbeWritable", native, "close", error);
    return;
  }
  throw SystemFailure("ProbeWritable", native, EEXIST);
}

// What an unprivileged writer may use: root's reserve is left out.
std::uint64_t SystemPlatform::FreeSpace(const std::string& folder) {
  const std::string native = SystemPath("FreeSpace", folder, driveRoot_);
  struct statvfs info {};
  if (::statvfs(native.c_str(), &info) != 0) throw SystemFailure("FreeSpace", native, errno);
  return std::uint64_t{info.f_bavail} * std::uint64_t{info.f_frsize};
}

// Links are followed, as FileExists follows them; an entry that cannot be
// looked at is left out, as FileExists does not see it.
std::vector<FolderFile> SystemPlatform::ListFiles(const std::string& folder) {
  const std::string native = SystemPath("ListFiles", folder, driveRoot_);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(native.c_str()), ::closedir);
  if (!listing) throw SystemFailure("ListFiles", native, errno);
  std::vector<FolderFile> files;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) throw SystemFailure("ListFiles", native, "readdir", errno);
      return files;
    }
    const std::string name = entry->d_name;
    struct stat info {};
    if (::stat(InFolder(native, name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    constexpr std::uint64_t kNanoseconds = 1'000'000'000;
    files.push_back({name, static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::uint64_t>(info.st_mtim.tv_sec) * kNanoseconds +
                         static_cast<std::uint64_t>(info.st_mtim.tv_nsec)});
  }
}

// Reading a file needs search permission on its folder, and its name is
// easily guessed, so search alone lets a class in as much as read does.
std::vector<FolderReader> SystemPlatform::FolderReaders(const std::string& folder) {
  const std::string native = SystemPath("FolderReaders", folder, driveRoot_);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) throw SystemFailure("FolderReaders", native, errno);
  if (!S_ISDIR(info.st_mode)) throw SystemFailure("FolderReaders", native, ENOTDIR);
  std::vector<FolderReader> readers;
  if ((info.st_mode & (S_IRGRP | S_IXGRP)) != 0) {
    readers.push_back({"group " + GroupName(info.st_gid), ""});
  }
  if ((info.st_mode & (S_IROTH | S_IXOTH)) != 0) readers.push_back({"others", ""});
  return readers;
}

void SystemPlatform::ExpectFolder(const std::string& folder) {
  const std::string native = SystemPath("ExpectFolder", folder, driveRoot_);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) throw SystemFailure("ExpectFolder", native, errno);
  if (!S_ISDIR(info.st_mode)) throw SystemFailure("ExpectFolder", native, ENOTDIR);
}

// The effective user's name; its number where the user database names none.
std::string SystemPlatform::CurrentAccount() {
  const uid_t user = ::geteuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(user);
}

}  // namespace backup
