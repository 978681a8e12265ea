// Reading files front to back, for streaming them to a peer.
#include <algorithm>
#include <limits>

#include "platform/win32_api.h"
#include "platform/win32_error.h"
#include "platform/win32_handle.h"
#include "platform/win32_platform.h"

namespace backup {
namespace {

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(UniqueHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    // ReadFile counts in DWORD; a larger request is served in part, which
    // the contract allows.
    const DWORD request =
        static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
    DWORD count = 0;
    if (!::ReadFile(file_.Get(), buffer, request, &count, nullptr)) {
      throw WindowsFailure("Read", path_, ::GetLastError());
    }
    return count;
  }

 private:
  UniqueHandle file_;
  std::string path_;
};

}  // namespace

// Others may go on reading the file, or delete it, while it is read; a
// folder cannot be opened this way (ERROR_ACCESS_DENIED).
std::unique_ptr<InputFile> Win32Platform::OpenForReading(const std::string& path) {
  const std::wstring wide = WideForSystem("OpenForReading", path, path, "the path");
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) throw WindowsFailure("OpenForReading", path, ::GetLastError());
  return std::make_unique<Win32InputFile>(std::move(file), path);
}

}  // namespace backup
