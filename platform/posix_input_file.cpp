// Reading files front to back, for streaming them to a peer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_error.h"
#include "platform/posix_platform.h"

namespace backup {
namespace {

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int descriptor, std::string path)
      : descriptor_(descriptor), path_(std::move(path)) {}
  ~PosixInputFile() override { ::close(descriptor_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = ::read(descriptor_, buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) throw OsFailure("Read", path_, errno);
    }
  }

 private:
  int descriptor_;
  std::string path_;
};

}  // namespace

std::unique_ptr<InputFile> PosixPlatform::OpenForReading(const std::string& path) {
  const std::string native = NativePath(path);
  RequireNoNul("OpenForReading", native, native, "the path");
  const int descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw OsFailure("OpenForReading", native, errno);
  struct stat status {};
  const int error = ::fstat(descriptor, &status) != 0 ? errno
                    : S_ISDIR(status.st_mode)         ? EISDIR
                                                      : 0;
  if (error != 0) {
    ::close(descriptor);
    throw OsFailure("OpenForReading", native, error);
  }
  return std::make_unique<PosixInputFile>(descriptor, native);
}

}  // namespace backup
