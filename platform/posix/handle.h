#pragma once
// POSIX only: file descriptors.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/unique_resource.h"

namespace backup {

struct FdTraits {
  using Value = int;
  static int None() { return -1; }
  static bool IsOpen(int fd) { return fd >= 0; }
  static int Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }
};

// A file descriptor this code opened; closed when it goes out of scope.
using UniqueFd = UniqueResource<FdTraits>;

// Writes all of `data` to `fd`, going on after an interrupted or partial
// write. Returns 0 or the error.
inline int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Whether `path` still names the file open as `fd`, so that removing it by
// its name removes that file and no other put there meanwhile.
inline bool StillNamed(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace backup
