#pragma once

#include <utility>

#include "platform/win32_api.h"

namespace backup {

// A kernel handle this code opened; closed when it goes out of scope. Both
// null and INVALID_HANDLE_VALUE count as no handle, since Win32 functions
// report failure with one or the other.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Reset() {
    if (IsOpen()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }
  // Closes and reports CloseHandle's own error (0 when fine): for a written
  // file it can be the first news of a write that failed late.
  DWORD Close() {
    if (!IsOpen()) return 0;
    const BOOL closed = ::CloseHandle(std::exchange(handle_, nullptr));
    return closed ? 0 : ::GetLastError();
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace backup
