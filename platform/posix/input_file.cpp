// POSIX only: reading files, whole or front to back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/handle_input_file.h"
#include "platform/posix/handle.h"
#include "platform/posix/path.h"
#include "platform/system_error.h"
#include "platform/system_platform.h"
#include "platform/text_lines.h"

namespace backup {
namespace {

// ::read's count of bytes, going on after an interruption.
std::size_t ReadSome(int fd, char* buffer, std::size_t size, const std::string& path) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) throw SystemFailure("Read", path, errno);
  }
}
// off_t is 64 bits wide where the program is built (_FILE_OFFSET_BITS or a
// 64-bit system); a larger offset than it holds is EOVERFLOW.
void SeekSome(int fd, std::uint64_t offset, const std::string& path) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    throw SystemFailure("Seek", path, EOVERFLOW);
  }
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    throw SystemFailure("Seek", path, errno);
}
using SystemInputFile = HandleInputFile<UniqueFd, ReadSome, SeekSome>;

}  // namespace

// A folder is a failure (EISDIR), although POSIX would open it.
std::unique_ptr<InputFile> SystemPlatform::OpenForReading(const std::string& path) {
  const std::string native = SystemPath("OpenForReading", path, driveRoot_);
  UniqueFd file(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) throw SystemFailure("OpenForReading", native, errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw SystemFailure("OpenForReading", native, errno);
  if (S_ISDIR(status.st_mode)) throw SystemFailure("OpenForReading", native, EISDIR);
  return std::make_unique<SystemInputFile>(std::move(file), native);
}

// The bytes are taken as they are: the ANSI code page on POSIX is UTF-8.
// Only a regular file is read: a named pipe without a writer would hold the
// unattended run up for ever (hence the open that does not wait for one),
// and a device could give lines without end.
std::vector<std::string> SystemPlatform::ReadLines(const std::string& path) {
  const std::string native = SystemPath("ReadLines", path, driveRoot_);
  const UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) throw SystemFailure("ReadLines", native, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) throw SystemFailure("ReadLines", native, errno);
  if (S_ISDIR(info.st_mode)) throw SystemFailure("ReadLines", native, EISDIR);
  if (!S_ISREG(info.st_mode)) throw SystemFailure("ReadLines", native, "not a regular file");
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw SystemFailure("ReadLines", native, errno);
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return SplitLines(text);
}

}  // namespace backup
